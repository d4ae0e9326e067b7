#pragma once
// The settings of section "Pharmecy" that the ConfigString carries, and the
// ConfigString's token rules.
#include <string>
#include <vector>

namespace settings {

// Reads all of them; a value that cannot be read takes its default.
struct SettingsRecord {
  SettingsRecord();
  std::string keyPath;
  std::string readerPort, providerName, drugStoreId, iceDefaultHost, iceWarnConnections, mzDivideProxy, systemVar,
      tradeFileLog, medicalServiceFeePrintFlag, medicareComTradeDebug, unused1, unused2, fileServerProxy, installDir,
      noAutoUpdate, printConfigFilePath, keyBoardFlag, zebIsRounded, zebUseSoftKb, keyBoardName,
      iceNationDefaultHost, nationMzDivideProxy, iceCountryDefaultHost, countryDivideProxy;

  // The 24 tokens joined with "|".
  std::string ConfigString() const;
};

// The first `count` tokens of a ConfigString: each is the text up to the
// next "|"; when no "|" is left, every later token is the whole rest.
std::vector<std::string> SplitConfigString(const std::string& text, int count);
// How many tokens the text holds (one more than its "|").
int TokenCount(const std::string& text);

// The registry root of the settings (with a trailing backslash).
std::string SettingsRoot();
// Writes one REG_SZ value of root + "Pharmecy"; true when it was set.
bool WriteSettingValue(const std::string& root, const std::string& text, const std::string& name);

// Writes the twelve settings a ConfigString sets. Refuses (nothing written)
// a text of fewer than 20 tokens. Returns "" when all were written, else
// the failure's text.
std::string ApplyConfigString(const std::string& text);

}  // namespace settings
