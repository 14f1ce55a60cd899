// A database object's SSH settings held in plain fields, for the tests of the SSH forwarding
// layer; counts the calls that store a tunnel port.
#pragma once

#include <cstdint>
#include <string>

#include "baseapp/ssh_forwarding.h"

namespace dv::test {

class FakeDatabase : public ISSHSettings {
 public:
  std::string login, password, host, key_file, passphrase;
  std::int32_t port = 22;
  std::int32_t tunnel_port = 0;
  bool use_tunnel = true;
  bool use_key_file = false;
  int set_tunnel_port_calls = 0;

  std::string GetSSHLogin() override { return login; }
  void SetSSHLogin(const std::string& v) override { login = v; }
  std::string GetSSHPassword() override { return password; }
  void SetSSHPassword(const std::string& v) override { password = v; }
  std::string GetSSHHost() override { return host; }
  void SetSSHHost(const std::string& v) override { host = v; }
  std::int32_t GetSSHPort() override { return port; }
  void SetSSHPort(std::int32_t v) override { port = v; }
  std::string GetSSHKeyFile() override { return key_file; }
  void SetSSHKeyFile(const std::string& v) override { key_file = v; }
  std::string GetKeyPassphrase() override { return passphrase; }
  void SetKeyPassphrase(const std::string& v) override { passphrase = v; }
  std::int32_t GetTunnelPort() override { return tunnel_port; }
  void SetTunnelPort(std::int32_t v) override {
    tunnel_port = v;
    ++set_tunnel_port_calls;
  }
  bool GetUseSSHTunnel() override { return use_tunnel; }
  void SetUseSSHTunnel(bool v) override { use_tunnel = v; }
  bool GetSSHUseKeyFile() override { return use_key_file; }
  void SetSSHUseKeyFile(bool v) override { use_key_file = v; }
};


}  // namespace dv::test
