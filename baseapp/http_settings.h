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
};

}  // namespace dv
