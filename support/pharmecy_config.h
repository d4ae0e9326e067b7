#pragma once
// The settlement component's view of registry section "Pharmecy": twenty
// narrow (ANSI) text values, each with a default, read anew by every object.
#include <string>

// Reads one REG_SZ value of a section below HKLM "SOFTWARE\Tuvak\" (or
// "SOFTWARE\Wow6432Node\Tuvak\" for a WOW64 process) into a 100-byte buffer:
// at most 99 bytes of text. Stores the key root it used in `registryRoot`.
// Throws std::runtime_error carrying an ANSI text on any failure.
std::string ReadRegistryConfigValue(const std::string& section, const std::string& name,
                                    std::string& registryRoot);

class PharmecyConfig {
 public:
  // Reads every value; a value that cannot be read takes its default, so
  // this never fails for a registry condition.
  PharmecyConfig();

  // ReadRegistryConfigValue, keeping the key root in RegistryRoot.
  std::string ReadConfigValue(const std::string& section, const std::string& name);

  std::string RegistryRoot;
  std::string ReaderPort;
  std::string PriovderName;
  std::string DrugStoreID;
  std::string IceDefaultHost;
  std::string IceWarnConnections;
  std::string MZDivideProxy;
  std::string SystemVar;
  std::string TradeFileLog;
  std::string MedicalServiceFeePrintFlag;
  std::string MedicareComTradeDebug;
  std::string OldTradePrintFlag;
  std::string PrintTypeFlag;
  std::string KeyBoardFlag;
  std::string ZEBIsRounded;
  std::string ZEBUseSoftKB;
  std::string KeyBoardName;
  std::string IceNationDefaultHost;
  std::string NationMZDivideProxy;
  std::string IceCountryDefaultHost;
  std::string CountryDivideProxy;
};
