// The HTTP tunnel settings of a database or host, as the tunnel settings of a template and the
// connection frames reach them.
#pragma once

#include <string>

namespace dv {

class IHTTPSettings {
 public:
  virtual ~IHTTPSettings() = default;
  virtual std::string GetHttpProxy() = 0;
  virtual void SetHttpProxy(const std::string& value) = 0;
  virtual bool GetUseHttpTunnel() = 0;
  virtual void SetUseHttpTunnel(bool value) = 0;
  // The secret the tunnel script asks for ("" sends none), and whether an untrusted TLS
  // certificate of its web server is accepted.
  virtual std::string GetHttpSecret() = 0;
  virtual void SetHttpSecret(const std::string& value) = 0;
  virtual bool GetHttpAcceptUntrustedCertificate() = 0;
  virtual void SetHttpAcceptUntrustedCertificate(bool value) = 0;
};

}  // namespace dv
