#include "support/pharmecy_config.h"

#include <cstring>
#include <optional>
#include <stdexcept>

#include "support/call_log.h"
#include "support/text_convert.h"
#include "platform/registry.h"

namespace reg = platform::registry;

namespace {

constexpr std::size_t kValueBuffer = 100;

// The central services' host is a site setting; installers write the real
// address. The loopback default keeps an unconfigured client from calling
// out to an arbitrary network host.
constexpr const char* kDefaultIceHost = "127.0.0.1";

[[noreturn]] void Fail(const wchar_t* what, const std::string& subject) {
  throw std::runtime_error(WStringToString(what) + subject);
}

// A value too long for the buffer; told apart so that the fallback to the
// default is written to the call log (a long proxy text otherwise goes
// unnoticed while the client calls the default host).
struct TooLong : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string KeyRoot() { return reg::ConfigurationRoot(); }

enum class Found { kValue, kMissing, kTooLong };

// One value of an opened section, without throwing: most sites leave some
// values out and the settings are read at every call.
Found LookUp(const std::optional<reg::Key>& key, const std::string& name, std::string& out) {
  if (!key) return Found::kMissing;
  auto value = key->Query(name);
  if (!value || value->type != reg::kSz || value->data.empty()) return Found::kMissing;
  // The value must fit the buffer with its terminating zero.
  if (value->data.size() > kValueBuffer) return Found::kTooLong;
  const char* bytes = reinterpret_cast<const char*>(value->data.data());
  out.assign(bytes, strnlen(bytes, value->data.size()));
  return Found::kValue;
}

// One value of an opened section (`key` empty: the section is missing).
std::string ReadValueOfKey(const std::optional<reg::Key>& key, const std::string& path, const std::string& name) {
  std::string out;
  switch (LookUp(key, name, out)) {
    case Found::kValue:
      return out;
    case Found::kTooLong:
      throw TooLong(WStringToString(L"未找到配置串：") + name);
    case Found::kMissing:
      break;
  }
  if (!key) Fail(L"未找到：", path);
  Fail(L"未找到配置项：", name);
}

}  // namespace

std::string ReadRegistryConfigValue(const std::string& section, const std::string& name,
                                    std::string& registryRoot) {
  registryRoot = KeyRoot();
  const std::string path = registryRoot + section;
  return ReadValueOfKey(reg::Key::Open(reg::Hive::LocalMachine, path), path, name);
}

std::string PharmecyConfig::ReadConfigValue(const std::string& section, const std::string& name) {
  return ReadRegistryConfigValue(section, name, RegistryRoot);
}

PharmecyConfig::PharmecyConfig() {
  // The section is opened once: every value comes from the store as it is now.
  RegistryRoot = KeyRoot();
  const std::string path = RegistryRoot + "Pharmecy";
  const std::optional<reg::Key> key = reg::Key::Open(reg::Hive::LocalMachine, path);
  auto read = [&](std::string& member, const char* name, const std::string& fallback) {
    Found found = Found::kMissing;
    try {
      found = LookUp(key, name, member);
    } catch (...) {
    }
    if (found == Found::kValue) return;
    if (found == Found::kTooLong)
      LogWarn(WStringToString(L"配置项过长（最多99字节），改用缺省值：") + RegistryRoot + "Pharmecy\\" + name);
    member = fallback;
  };
  // The read order is fixed: Ice.Default.Host comes before the two hosts
  // whose default it is.
  read(OldTradePrintFlag, "OldTradePrintFlag", "0");
  read(PrintTypeFlag, "PrintTypeFlag", "0");
  read(KeyBoardFlag, "KeyBoardFlag", "0");
  read(IceDefaultHost, "Ice.Default.Host", kDefaultIceHost);
  read(KeyBoardName, "KeyBoardName", "MT_LCSSKeyboard.dll");
  read(ZEBUseSoftKB, "ZEBUseSoftKB", "0");
  read(ZEBIsRounded, "ZEBIsRounded", "0");
  read(ReaderPort, "ReaderPort", "AUTO");
  read(PriovderName, "PriovderName", "ep");
  read(DrugStoreID, "DrugStoreID", "1234567890");
  read(IceWarnConnections, "Ice.Warn.Connections", "1");
  read(MZDivideProxy, "MZDivide.Proxy", "MZDivide:tcp -p 18000:udp -p 18000");
  read(SystemVar, "SystemVar", "1.00.0000");
  read(TradeFileLog, "TradeFileLog", "0");
  read(MedicalServiceFeePrintFlag, "MedicalServiceFeePrintFlag", "0");
  read(MedicareComTradeDebug, "MedicareComTradeDebug", "0");
  read(IceCountryDefaultHost, "Ice.CountryDefault.Host", IceDefaultHost);
  read(IceNationDefaultHost, "Ice.NationDefault.Host", IceDefaultHost);
  read(CountryDivideProxy, "CountryDivide.Proxy", "CountryDiagDivide:tcp -p 17009 -t 300000");
  read(NationMZDivideProxy, "NationMZDivide.Proxy", "NationDivide:tcp -p 17030 -t 180000");
}
