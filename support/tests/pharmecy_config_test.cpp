/*
 * Checks how PharmecyConfig fills its settings from the registry. Each test first makes a
 * TempWorld, then writes values with Set, then constructs the object, because the constructor does
 * the reading. The constructor swaps an unusable value for its default, whereas a direct
 * ReadConfigValue call throws a text saying what was missing, so many tests check both sides of
 * the same failure.
 */
#include "support/pharmecy_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/call_log.h"
#include "support/text_convert.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

namespace reg = platform::registry;
using platform::testing::ScopedEnv;
using platform::testing::TempWorld;

namespace {

const char* kSection = "SOFTWARE\\Tuvak\\Pharmecy";

// A failed ASSERT in a helper leaves just the helper; the test goes on and then fails on its own
// checks.
void Set(const char* name, const reg::Value& v, const char* key = kSection) {
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, key, name, v));
}

struct Default {
  // A pointer to member lets one loop compare each setting with its default.
  std::string PharmecyConfig::*member;
  const char* text;
};

const Default kDefaults[] = {
    {&PharmecyConfig::ReaderPort, "AUTO"},
    {&PharmecyConfig::PriovderName, "ep"},
    {&PharmecyConfig::DrugStoreID, "1234567890"},
    {&PharmecyConfig::IceDefaultHost, "127.0.0.1"},
    {&PharmecyConfig::IceWarnConnections, "1"},
    {&PharmecyConfig::MZDivideProxy, "MZDivide:tcp -p 18000:udp -p 18000"},
    {&PharmecyConfig::SystemVar, "1.00.0000"},
    {&PharmecyConfig::TradeFileLog, "0"},
    {&PharmecyConfig::MedicalServiceFeePrintFlag, "0"},
    {&PharmecyConfig::MedicareComTradeDebug, "0"},
    {&PharmecyConfig::OldTradePrintFlag, "0"},
    {&PharmecyConfig::PrintTypeFlag, "0"},
    {&PharmecyConfig::KeyBoardFlag, "0"},
    {&PharmecyConfig::ZEBIsRounded, "0"},
    {&PharmecyConfig::ZEBUseSoftKB, "0"},
    {&PharmecyConfig::KeyBoardName, "MT_LCSSKeyboard.dll"},
    {&PharmecyConfig::IceNationDefaultHost, "127.0.0.1"},
    {&PharmecyConfig::NationMZDivideProxy, "NationDivide:tcp -p 17030 -t 180000"},
    {&PharmecyConfig::IceCountryDefaultHost, "127.0.0.1"},
    {&PharmecyConfig::CountryDivideProxy, "CountryDiagDivide:tcp -p 17009 -t 300000"},
};

void ExpectAllDefaults(const PharmecyConfig& c) {
  for (const auto& d : kDefaults) EXPECT_EQ(c.*d.member, d.text);
}

// Returns the error text of a direct read, or a marker if the read succeeds. The object is built
// outside the try block, so an exception from the constructor is not mistaken for one from the
// read.
std::string ThrownText(const char* name) {
  PharmecyConfig c;
  try {
    c.ReadConfigValue("Pharmecy", name);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace

TEST(PharmecyConfig, DefaultsWithoutStoreFile) {
  TempWorld w;
  PharmecyConfig c;
  ExpectAllDefaults(c);
  EXPECT_EQ(c.RegistryRoot, "SOFTWARE\\Tuvak\\");
}

TEST(PharmecyConfig, DefaultsWithoutSection) {
  TempWorld w;
  // Writing to a sibling key makes the store exist while the section itself is absent, which
  // separates this case from the one above. The error names the whole key path, not the value.
  Set("TradeFileLog", reg::Value::String("1"), "SOFTWARE\\Tuvak\\Other");
  ExpectAllDefaults(PharmecyConfig());
  EXPECT_EQ(ThrownText("TradeFileLog"), WStringToString(L"未找到：") + kSection);
}

TEST(PharmecyConfig, ReadsValuesAndKeepsEmptyText) {
  TempWorld w;
  Set("SystemVar", reg::Value::String("1.00.0100"));
  Set("TradeFileLog", reg::Value::String("1"));
  // A value that is present but empty counts as configured and must not be replaced by the default
  // 1234567890.
  Set("DrugStoreID", reg::Value::String(""));
  // Bytes outside ASCII must come back unchanged, with no conversion on the way.
  Set("KeyBoardName", reg::Value::String("\xD6\xD0\xCE\xC4.dll"));
  PharmecyConfig c;
  EXPECT_EQ(c.SystemVar, "1.00.0100");
  EXPECT_EQ(c.TradeFileLog, "1");
  EXPECT_EQ(c.DrugStoreID, "");
  EXPECT_EQ(c.KeyBoardName, "\xD6\xD0\xCE\xC4.dll");
  EXPECT_EQ(c.ReaderPort, "AUTO");
}

TEST(PharmecyConfig, WrongTypesTakeTheDefault) {
  TempWorld w;
  // The text alone would be acceptable; the expandable string type is what makes it unusable.
  Set("TradeFileLog", reg::Value::String("1", reg::kExpandSz));
  Set("SystemVar", reg::Value::Dword(1));
  PharmecyConfig c;
  EXPECT_EQ(c.TradeFileLog, "0");
  EXPECT_EQ(c.SystemVar, "1.00.0000");
  // A value of the wrong type is reported in the same words as one that does not exist.
  EXPECT_EQ(ThrownText("SystemVar"), WStringToString(L"未找到配置项：") + "SystemVar");
  EXPECT_EQ(ThrownText("Missing"), WStringToString(L"未找到配置项：") + "Missing");
}

// 99 bytes are kept and 100 are refused whole, not cut. The message differs from that for a
// missing value, so the two causes can be told apart.
TEST(PharmecyConfig, ValuesHoldAtMost99Bytes) {
  TempWorld w;
  const std::string v99(99, 'h'), v100(100, 'p');
  Set("MZDivide.Proxy", reg::Value::String(v99));
  Set("NationMZDivide.Proxy", reg::Value::String(v100));
  PharmecyConfig c;
  EXPECT_EQ(c.MZDivideProxy, v99);
  EXPECT_EQ(c.NationMZDivideProxy, "NationDivide:tcp -p 17030 -t 180000");
  EXPECT_EQ(ThrownText("NationMZDivide.Proxy"), WStringToString(L"未找到配置串：") + "NationMZDivide.Proxy");
}

// The fallback of a value too long is not silent: the call log names the
// setting, once per reading, and says nothing of values that fit.
TEST(PharmecyConfig, ATooLongValueIsNamedInTheCallLog) {
  TempWorld w;
  InitLog();
  Set("MZDivide.Proxy", reg::Value::String(std::string(99, 'h')));
  // The first part has 48 characters, so with 60 more the value is 108 bytes long, over the limit
  // of 99.
  Set("NationMZDivide.Proxy", reg::Value::String("NationDivide:tcp -h 10.0.0.1 -p 17030 -t 180000:" +
                                                 std::string(60, 'x')));
  PharmecyConfig c;
  std::ifstream in(CallLogPath());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Exactly one line also proves that the 99-byte value caused no warning, and it guards the
  // access to lines[0] below.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos);
  EXPECT_NE(lines[0].find("SOFTWARE\\Tuvak\\Pharmecy\\NationMZDivide.Proxy"), std::string::npos) << lines[0];
}

TEST(PharmecyConfig, HostDefaultsFollowTheConfiguredDefaultHost) {
  TempWorld w;
  Set("Ice.Default.Host", reg::Value::String("10.1.2.3"));
  Set("Ice.NationDefault.Host", reg::Value::String("10.9.9.9"));
  PharmecyConfig c;
  EXPECT_EQ(c.IceDefaultHost, "10.1.2.3");
  // The country host was not set, so it takes the configured default host instead of 127.0.0.1.
  // The nation host has its own value and keeps it.
  EXPECT_EQ(c.IceCountryDefaultHost, "10.1.2.3");
  EXPECT_EQ(c.IceNationDefaultHost, "10.9.9.9");
}

// Both sections hold a value, so the result shows which one was read.
TEST(PharmecyConfig, Wow64ReadsTheRedirectedSection) {
  TempWorld w;
  Set("SystemVar", reg::Value::String("plain"));
  Set("SystemVar", reg::Value::String("wow"), "SOFTWARE\\Wow6432Node\\Tuvak\\Pharmecy");
  {
    // Scoped to this block, so the redirected view applies just to the object built here.
    ScopedEnv wow("TUVAK_WOW64", "1");
    PharmecyConfig c;
    EXPECT_EQ(c.SystemVar, "wow");
    EXPECT_EQ(c.RegistryRoot, "SOFTWARE\\Wow6432Node\\Tuvak\\");
  }
  // The text 0 means off; the variable being set is not enough to redirect.
  ScopedEnv plain("TUVAK_WOW64", "0");
  EXPECT_EQ(PharmecyConfig().SystemVar, "plain");
}

TEST(PharmecyConfig, EachObjectReadsAnewAndLeavesNoKeyOpen) {
  TempWorld w;
  Set("DrugStoreID", reg::Value::String("A"));
  PharmecyConfig first;
  Set("DrugStoreID", reg::Value::String("B"));
  for (int i = 0; i < 20; ++i) PharmecyConfig();
  // Values are taken at construction, so the later write of B does not reach an object that
  // already exists.
  EXPECT_EQ(first.DrugStoreID, "A");
  EXPECT_EQ(PharmecyConfig().DrugStoreID, "B");
  // The objects built in the loop would make a leaked key handle show up in this count.
  EXPECT_EQ(reg::OpenKeyCount(), 0);
}
