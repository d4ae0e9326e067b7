/*
 * Fills a settings object from the registry. The flag in the Config section picks one of two other
 * sections, and the five service texts then come from that section alone. A missing or unusable
 * value becomes an empty text, not an error.
 */
#include "card/service_config.h"

#include <stdexcept>

#include "card/card_exception.h"
#include "platform/registry.h"

namespace chip {

namespace reg = platform::registry;

std::string ReadRegistryValue(const std::string& section, const std::string& name,
                              const std::string& /*defaultText*/) {
  const auto key = reg::Key::Open(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\" + section);
  if (!key) return std::string();
  const auto value = key->Query(name);
  if (!value || value->type != reg::kSz || value->data.empty()) return std::string();
  // The value is read into a 100-byte buffer: 99 characters and the zero.
  if (value->data.size() > 100) return std::string();
  return value->Text();
}

ServiceConfig::ServiceConfig() {
  try {
    iceFlag = ReadRegistryValue("Config", "iceFlag");
    const char* section = iceFlag == "1" ? "Outpatient" : iceFlag == "0" ? "Pharmecy" : nullptr;
    // With any other flag, an absent one included, the five texts stay empty and no exception is
    // thrown; iceFlag keeps what was read.
    if (!section) return;
    nationDefaultHost = ReadRegistryValue(section, "Ice.NationDefault.Host");
    warnConnections = ReadRegistryValue(section, "Ice.Warn.Connections");
    nationProxy = ReadRegistryValue(section, "NationMZDivide.Proxy");
    countryProxy = ReadRegistryValue(section, "CountryDivide.Proxy");
    countryDefaultHost = ReadRegistryValue(section, "Ice.CountryDefault.Host");
  } catch (...) {
    // Whatever was thrown is replaced by this one type and text.
    throw std::runtime_error(platform::Utf8ToAnsi(u8"读取注册表异常！"));
  }
}

}  // namespace chip
