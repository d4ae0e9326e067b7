// The settings library's exports over a private registry store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "update/settings/settings_record.h"
#include "update/settings/tuvak_settings.h"

namespace {

namespace reg = platform::registry;
// The spelling has to match the key the library itself uses. With any other path, values seeded
// here would not reach GetConfig, and Value would not find what SetConfig wrote.
constexpr char kKey[] = "SOFTWARE\\Tuvak\\Pharmecy";

std::string Get() {
  char buffer[1024];
  // The junk fill leaves no zero byte in the buffer beforehand, so the returned text ends where
  // GetConfig terminated it and not at a leftover zero.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetConfig(buffer), 0);
  return buffer;
}

// SetConfig takes a writable buffer and puts its error message over the input, so a test that
// wants the message passes `after`. Text beyond 1023 characters is cut, which keeps the last byte
// zero.
int Set(const std::string& text, std::string* after = nullptr) {
  char buffer[1024] = {};
  std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
  const int result = SetConfig(buffer);
  if (after) *after = buffer;
  return result;
}

std::string Value(const char* name) {
  auto v = reg::GetValue(reg::Hive::LocalMachine, kKey, name);
  return v ? v->Text() : "<none>";
}

TEST(GetConfig, DefaultsWithoutTheSection) {
  platform::testing::TempWorld world;
  const std::string text = Get();
  // 23 separators make 24 tokens. Empty tokens still hold their place: 7 and 8 are empty here, so
  // "ep" is token 9.
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 23);
  EXPECT_EQ(text,
            "1234567890|127.0.0.1|MZDivide:tcp -p 18000:udp -p 18000|1|0|0|||ep|AUTO|1.00.0000|0|0|"
            "FileServer:tcp -p 18003:udp -p 18003|/opt/tuvak|0|"
            "C:\\Program Files\\tuvak\\LanChuanMediCareClient\\1.00.0000\\print_config.xml|0|0|MT_LCSSKeyboard.dll|"
            "127.0.0.1|NationDivide:tcp  -p 17030 -t 30000|127.0.0.1|CountryDivide:tcp  -p 17009 -t 300000");
}

TEST(GetConfig, ValuesThatCannotBeReadTakeTheirDefaults) {
  platform::testing::TempWorld world;
  // A readable string as the control: it comes back as token 11, which shows that the defaults
  // below come from the values and not from a missing key.
  reg::SetValue(reg::Hive::LocalMachine, kKey, "SystemVar", reg::Value::String("1.00.0100"));
  // The type decides here, not the content: an expandable string and a DWORD both give way to the
  // default.
  reg::SetValue(reg::Hive::LocalMachine, kKey, "DrugStoreID", reg::Value::String("3701", reg::kExpandSz));
  reg::SetValue(reg::Hive::LocalMachine, kKey, "ReaderPort", reg::Value::Dword(2));
  // The length limit from both sides: 99 characters are returned whole, while 100 yield the
  // default "ep" rather than a shortened text.
  reg::SetValue(reg::Hive::LocalMachine, kKey, "KeyBoardName", reg::Value::String(std::string(99, 'k')));
  reg::SetValue(reg::Hive::LocalMachine, kKey, "PriovderName", reg::Value::String(std::string(100, 'p')));
  const std::vector<std::string> t = settings::SplitConfigString(Get(), 24);
  EXPECT_EQ(t[10], "1.00.0100");
  EXPECT_EQ(t[0], "1234567890");
  EXPECT_EQ(t[9], "AUTO");
  EXPECT_EQ(t[19], std::string(99, 'k'));
  EXPECT_EQ(t[8], "ep");
}

TEST(SetConfig, RoundTripWithTheTokenRules) {
  platform::testing::TempWorld world;
  // Tokens 5, 6 and 12 empty, token 13 "2": written as "0" where written.
  const std::string text =
      "3701000001|10.1.1.1|ignored|ignored|||x|y|hd|COM1|ignored||2|ignored|/srv/tuvak|1|/srv/print.xml|1|1|"
      "HD_LCSSKeyboard.dll|ignored";
  EXPECT_EQ(Set(text), 0);
  EXPECT_EQ(Value("DrugStoreID"), "3701000001");
  EXPECT_EQ(Value("Ice.Default.Host"), "10.1.1.1");
  EXPECT_EQ(Value("PriovderName"), "hd");
  EXPECT_EQ(Value("ReaderPort"), "COM1");
  EXPECT_EQ(Value("TradeFileLog"), "0");
  EXPECT_EQ(Value("KeyBoardFlag"), "0");
  EXPECT_EQ(Value("InstallDir"), "/srv/tuvak");
  EXPECT_EQ(Value("NoAutoUpdate"), "1");
  EXPECT_EQ(Value("PrintConfigFilePath"), "/srv/print.xml");
  EXPECT_EQ(Value("ZEBIsRounded"), "1");
  EXPECT_EQ(Value("ZEBUseSoftKB"), "1");
  EXPECT_EQ(Value("KeyBoardName"), "HD_LCSSKeyboard.dll");
  // Tokens 3 and 11 were given as "ignored", yet no value appears for them: SetConfig skips these
  // positions instead of storing their text.
  EXPECT_EQ(Value("MZDivide.Proxy"), "<none>");
  EXPECT_EQ(Value("SystemVar"), "<none>");
  // What was written reads back in its place.
  const std::vector<std::string> t = settings::SplitConfigString(Get(), 24);
  const std::vector<std::pair<int, std::string>> back = {{1, "3701000001"}, {2, "10.1.1.1"}, {9, "hd"},
                                                         {10, "COM1"},      {12, "0"},        {13, "0"},
                                                         {15, "/srv/tuvak"}, {16, "1"},       {20, "HD_LCSSKeyboard.dll"}};
  // Token numbers count from 1 and the vector from 0, hence the subtraction.
  for (const auto& [token, value] : back) EXPECT_EQ(t[token - 1], value) << token;
  // Writing back the full 24-token text, defaults included, must succeed and change nothing that
  // GetConfig reports.
  EXPECT_EQ(Set(Get()), 0);
  EXPECT_EQ(settings::SplitConfigString(Get(), 24), t);
}

TEST(SetConfig, ATextOfFewerThanTwentyTokensWritesNothing) {
  platform::testing::TempWorld world;
  std::string after;
  // The first token alone would be a usable DrugStoreID, so its absence afterwards shows that the
  // count is checked before the first write.
  EXPECT_EQ(Set("3701|/tmp/evil", &after), -1);
  EXPECT_EQ(after, platform::Utf8ToAnsi(u8"配置串少于20项，未写入任何配置项。"));
  EXPECT_EQ(Value("DrugStoreID"), "<none>");
  EXPECT_EQ(Value("InstallDir"), "<none>");
  EXPECT_EQ(Set(std::string(18, '|')), -1);  // 19 tokens
  EXPECT_EQ(Value("ReaderPort"), "<none>");
}

TEST(SetConfig, AFailedWriteIsReported) {
  platform::testing::TempWorld world;
  // A store below a file cannot be written.
  std::ofstream(world.dir() / "file") << "x";
  // Declared after `world`, so it is destroyed first and the variable is restored while the
  // temporary world still exists.
  platform::testing::ScopedEnv store("TUVAK_REGISTRY", (world.dir() / "file/registry.json").string());
  std::string after;
  // 19 separators make 20 tokens, just enough to pass the count check, so the -1 comes from the
  // store and the message names a value.
  EXPECT_EQ(Set(std::string(19, '|'), &after), -1);
  EXPECT_EQ(after, platform::Utf8ToAnsi(u8"写入配置项失败：") + "ReaderPort");
}

TEST(Settings, UnusedExports) { EXPECT_EQ(fnTuvakSettings(), 42); }

}  // namespace
