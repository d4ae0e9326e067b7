/*
 * Reads an update call's inputs from HKEY_LOCAL_MACHINE. Settings come from one fixed section path
 * and are flattened to plain texts, while the installed version is read from the first of a list
 * of keys built here. The same list decides whether a given registry value counts as the installed
 * version.
 */
#include "update/update_config.h"

#include <strings.h>

#include "platform/registry.h"

namespace update {

namespace {

constexpr char kSection[] = "SoftWare\\Tuvak\\Pharmecy";

namespace reg = platform::registry;

std::string ReadText(const std::optional<reg::Key>& section, const char* name) {
  if (!section) return std::string();
  std::optional<reg::Value> value = section->Query(name);
  if (!value || value->type != reg::kSz) return std::string();
  return value->Text();
}

}  // namespace

UpdateConfig UpdateConfig::Read() {
  // The section is opened once: every value comes from the store as it is now.
  const std::optional<reg::Key> section = reg::Key::Open(reg::Hive::LocalMachine, kSection);
  UpdateConfig c;
  c.fileServerProxy = ReadText(section, "FileServer.Proxy");
  c.iceWarnConnections = ReadText(section, "Ice.Warn.Connections");
  c.iceDefaultHost = ReadText(section, "Ice.Default.Host");
  c.noAutoUpdate = ReadText(section, "NoAutoUpdate");
  c.installDir = ReadText(section, "InstallDir");
  c.systemDir = ReadText(section, "UpdateSystemDir");
  c.trustedKey = ReadText(section, "UpdateTrustedKey");
  return c;
}

std::vector<std::string> InstalledVersionKeys() {
  // The install step writes the section itself; a WOW64 process reads it
  // below Wow6432Node.
  std::vector<std::string> keys{reg::ConfigurationRoot() + "Pharmecy"};
  // Compared without regard to case, as registry key names are: a root of "SOFTWARE\Tuvak\" yields
  // a key that differs from kSection only in case, and the list then holds one entry, not the same
  // key twice.
  if (strcasecmp(keys.front().c_str(), kSection) != 0) keys.push_back(kSection);
  return keys;
}

bool IsInstalledVersionValue(const std::string& key, const std::string& name) {
  if (strcasecmp(name.c_str(), kInstalledVersionValue) != 0) return false;
  for (const std::string& installed : InstalledVersionKeys())
    if (strcasecmp(key.c_str(), installed.c_str()) == 0) return true;
  return false;
}

std::optional<std::string> ReadInstalledVersion() {
  // Relies on the configuration root's key being first in the list; a version present only under
  // the second key yields nothing.
  const std::optional<reg::Value> value =
      reg::GetValue(reg::Hive::LocalMachine, InstalledVersionKeys().front(), kInstalledVersionValue);
  if (!value || value->type != reg::kSz) return std::nullopt;
  return value->Text();
}

}  // namespace update
