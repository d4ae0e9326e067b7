#pragma once
// The card library's settings for the central services, read from the
// registry (HKLM "SoftWare\Tuvak\<section>") when an instance is made.
#include <cstddef>
#include <string>

namespace chip {

// The REG_SZ value, or "" when the key or value is missing, of another type,
// empty or longer than 99 characters. The default is not used.
std::string ReadRegistryValue(const std::string& section, const std::string& name,
                              const std::string& defaultText = std::string());

class ServiceConfig {
 public:
  // Throws std::runtime_error("读取注册表异常！") when reading fails.
  ServiceConfig();
  // All texts empty, nothing read.
  explicit ServiceConfig(std::nullptr_t) {}

  std::string nationDefaultHost;   // Ice.NationDefault.Host
  std::string warnConnections;     // Ice.Warn.Connections
  std::string nationProxy;         // NationMZDivide.Proxy
  std::string countryProxy;        // CountryDivide.Proxy
  std::string countryDefaultHost;  // Ice.CountryDefault.Host
  std::string iceFlag;             // Config/iceFlag: "1" outpatient counter, "0" pharmacy
};

}  // namespace chip
