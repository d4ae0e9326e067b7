/*
 * Carries the client's settings between one registry section and a single "|"-joined text.
 * Constructing a SettingsRecord reads the values, and ConfigString joins them in a fixed order;
 * ApplyConfigString goes the other way, checking the token count, splitting, normalising some
 * flags and writing a subset back. The two directions share only the token positions, so a change
 * of order in one must be matched in the other.
 */
#include "update/settings/settings_record.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "support/pharmecy_config.h"

namespace settings {

namespace {

constexpr char kSection[] = "Pharmecy";
// The central services' host is a site setting; the loopback default keeps
// an unconfigured client from calling out to an arbitrary host.
constexpr char kBuiltInHost[] = "127.0.0.1";
// Equals the highest token number ApplyConfigString writes, 20 for KeyBoardName; a later token in
// its table needs a larger count here, or t[token - 1] would run past the vector.
constexpr int kParsedTokens = 20;

}  // namespace

std::string SettingsRoot() {
  return platform::registry::ConfigurationRoot();
}

SettingsRecord::SettingsRecord() : keyPath(SettingsRoot() + kSection) {
  // Each value has its own try, so one that cannot be read falls back alone and the others keep
  // what the registry holds.
  auto read = [](std::string& member, const char* name, const char* fallback) {
    std::string root;
    try {
      member = ReadRegistryConfigValue(kSection, name, root);
    } catch (...) {
      member = fallback;
    }
  };
  read(readerPort, "ReaderPort", "AUTO");
  // ApplyConfigString writes this value under the same spelling; changing it in one place alone
  // would part reading from writing.
  read(providerName, "PriovderName", "ep");
  read(drugStoreId, "DrugStoreID", "1234567890");
  read(iceDefaultHost, "Ice.Default.Host", kBuiltInHost);
  read(iceWarnConnections, "Ice.Warn.Connections", "1");
  read(mzDivideProxy, "MZDivide.Proxy", "MZDivide:tcp -p 18000:udp -p 18000");
  read(systemVar, "SystemVar", "1.00.0000");
  read(tradeFileLog, "TradeFileLog", "0");
  read(medicalServiceFeePrintFlag, "MedicalServiceFeePrintFlag", "0");
  read(medicareComTradeDebug, "MedicareComTradeDebug", "0");
  read(fileServerProxy, "FileServer.Proxy", "FileServer:tcp -p 18003:udp -p 18003");
  // An absolute folder: the update refuses a relative install root.
  read(installDir, "InstallDir", "/opt/tuvak");
  read(noAutoUpdate, "NoAutoUpdate", "0");
  read(printConfigFilePath, "PrintConfigFilePath",
       "C:\\Program Files\\tuvak\\LanChuanMediCareClient\\1.00.0000\\print_config.xml");
  read(keyBoardFlag, "KeyBoardFlag", "0");
  read(zebIsRounded, "ZEBIsRounded", "0");
  read(zebUseSoftKb, "ZEBUseSoftKB", "0");
  read(keyBoardName, "KeyBoardName", "MT_LCSSKeyboard.dll");
  read(iceNationDefaultHost, "Ice.NationDefault.Host", kBuiltInHost);
  read(nationMzDivideProxy, "NationMZDivide.Proxy", "NationDivide:tcp  -p 17030 -t 30000");
  read(iceCountryDefaultHost, "Ice.CountryDefault.Host", kBuiltInHost);
  read(countryDivideProxy, "CountryDivide.Proxy", "CountryDivide:tcp  -p 17009 -t 300000");
}

std::string SettingsRecord::ConfigString() const {
  // The order here is the text's format. The constructor leaves unused1 and unused2 empty, yet
  // they must stay as tokens 7 and 8 to keep later positions: with the defaults, tokens 6 to 9
  // read "0|||ep".
  const std::string* tokens[] = {&drugStoreId,     &iceDefaultHost,       &mzDivideProxy,       &iceWarnConnections,
                                 &medicalServiceFeePrintFlag, &medicareComTradeDebug, &unused1, &unused2,
                                 &providerName,    &readerPort,           &systemVar,           &tradeFileLog,
                                 &keyBoardFlag,    &fileServerProxy,      &installDir,          &noAutoUpdate,
                                 &printConfigFilePath, &zebIsRounded,     &zebUseSoftKb,        &keyBoardName,
                                 &iceNationDefaultHost, &nationMzDivideProxy, &iceCountryDefaultHost,
                                 &countryDivideProxy};
  std::string text;
  for (const std::string* token : tokens) {
    // Compares addresses, not texts, so an empty first token still gets its separator after it.
    if (token != tokens[0]) text += "|";
    text += *token;
  }
  return text;
}

std::vector<std::string> SplitConfigString(const std::string& text, int count) {
  std::vector<std::string> tokens;
  std::string rest = text;
  for (int i = 0; i < count; ++i) {
    const std::size_t bar = rest.find('|');
    if (bar == std::string::npos) {
      // The rest is left as it is, so later rounds repeat it: "a|b" with a count of 4 gives "a",
      // "b", "b", "b".
      tokens.push_back(rest);
    } else {
      tokens.push_back(rest.substr(0, bar));
      rest = rest.substr(bar + 1);
    }
  }
  return tokens;
}

int TokenCount(const std::string& text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '|')); }

bool WriteSettingValue(const std::string& root, const std::string& text, const std::string& name) {
  namespace reg = platform::registry;
  return reg::SetValue(reg::Hive::LocalMachine, root + kSection, name, reg::Value::String(text));
}

std::string ApplyConfigString(const std::string& text) {
  // A short text would give its last token to every later setting.
  if (TokenCount(text) < kParsedTokens)
    return platform::Utf8ToAnsi(u8"配置串少于20项，未写入任何配置项。");
  std::vector<std::string> t = SplitConfigString(text, kParsedTokens);
  // These indexes count from 0 while the table below counts from 1, so t[11] is token 12,
  // TradeFileLog, and t[12] is token 13, KeyBoardFlag.
  for (int i : {4, 5, 11})
    if (t[i].empty()) t[i] = "0";
  if (t[12] != "1") t[12] = "0";
  const std::pair<const char*, int> writes[] = {
      {"ReaderPort", 10},   {"PriovderName", 9},         {"DrugStoreID", 1},   {"Ice.Default.Host", 2},
      {"InstallDir", 15},   {"NoAutoUpdate", 16},        {"PrintConfigFilePath", 17}, {"TradeFileLog", 12},
      {"KeyBoardFlag", 13}, {"ZEBIsRounded", 18},        {"ZEBUseSoftKB", 19}, {"KeyBoardName", 20}};
  const std::string root = SettingsRoot();
  std::string failure;
  for (const auto& [name, token] : writes) {
    // The write comes first in the condition so that a failure does not stop the later ones. If
    // InstallDir and KeyBoardFlag both fail, the text names InstallDir, and values already written
    // stay.
    if (!WriteSettingValue(root, t[token - 1], name) && failure.empty())
      failure = platform::Utf8ToAnsi(u8"写入配置项失败：") + name;
  }
  return failure;
}

}  // namespace settings
