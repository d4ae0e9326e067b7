#include "update/update_config.h"

#include "platform/registry.h"

namespace update {

namespace {

constexpr char kSection[] = "SoftWare\\Tuvak\\Pharmecy";

std::string ReadText(const char* name) {
  namespace reg = platform::registry;
  std::optional<reg::Value> value = reg::GetValue(reg::Hive::LocalMachine, kSection, name);
  if (!value || value->type != reg::kSz) return std::string();
  return value->Text();
}

}  // namespace

UpdateConfig UpdateConfig::Read() {
  UpdateConfig c;
  c.fileServerProxy = ReadText("FileServer.Proxy");
  c.iceWarnConnections = ReadText("Ice.Warn.Connections");
  c.iceDefaultHost = ReadText("Ice.Default.Host");
  c.noAutoUpdate = ReadText("NoAutoUpdate");
  c.installDir = ReadText("InstallDir");
  c.systemDir = ReadText("UpdateSystemDir");
  c.trustedKey = ReadText("UpdateTrustedKey");
  return c;
}

}  // namespace update
