// The parts of the PIN-pad library below its exports: the code table, the
// KeyBoardName reading, kit names and the drivers against the stand-in kits.
#include <gtest/gtest.h>

#include "pin/keyboard_drivers.h"
#include "pin/keyboard_name.h"
#include "pin/keypad_errors.h"
#include "pin/keypad_identity.h"
#include "pin/tests/keypad_world.h"
#include "platform/codepage.h"

using platform::Utf8ToAnsi;

namespace pin::testing {
namespace {

TEST(KeypadErrorTable, EveryCodeHasItsText) {
  const std::pair<int, const char*> table[] = {
      {0, ""},
      {-1, "密码键盘未打开"},
      {-8, "通讯错误"},
      {-9, "其它未定义的错误信息"},
      {-10, "错误的设备句柄"},
      {-11, "密码输入超时"},
      {-12, "读取密码键盘输入失败"},
      {-31, "密码输入位数错误"},
      {-32, "操作被取消"},
      {-33, "显示信息过长"},
      {-70, "密码键盘尚未打开"},
      {-71, "加密数据为空"},
      {-72, "密码长度错误"},
      {-73, "未知异常"},
      {-74, "密码键盘未找到"},
      {-75, "操作被取消"},
      {-76, "密码键盘序列号错误"},
      {-77, "密码输入位数错误"},
      {-78, "按钮类型错误"},
      {-79, "信息为空"},
      {1, "读卡器通讯超时"},
      {-1000, "加载密码键盘驱动失败"},
      {-993, "获取Keyboard_Open方法失败"},
      {-994, "获取Keyboard_Close方法失败"},
      {-995, "获取Keyboard_GetVer方法失败"},
      {-996, "获取Keyboard_DisPlayStr方法失败"},
      {-997, "获取Keyboard_ClearLCD方法失败"},
      {-998, "获取Keyboard_GetPassword方法失败"},
      {-999, "获取Keyboard_CancelInputting方法失败"},
      {-992, "注册表内KeyBoardName项为空"},
      {-991, "加密失败"},
      {-5, "未知错误"},
      {2, "未知错误"},
      {-1001, "未知错误"},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(KeypadErrorText(code), Utf8ToAnsi(text)) << code;
  // Code page 936 at the interface: "未知错误" is eight bytes.
  EXPECT_EQ(KeypadErrorText(-5).size(), 8u);
}

TEST(ReadKeyBoardName, OnlyAPlainTextThatFitsTheBufferCounts) {
  namespace reg = platform::registry;
  struct Case {
    std::string outpatient;
    uint32_t type;
    std::string pharmecy;
    std::string expected;
  } cases[] = {
      {"DC_LCSSKeyboard.dll", reg::kSz, "HD_LCSSKeyboard.dll", "DC_LCSSKeyboard.dll"},
      {"", reg::kSz, "HD_LCSSKeyboard.dll", "HD_LCSSKeyboard.dll"},
      {"DC_LCSSKeyboard.dll", reg::kExpandSz, "", ""},
      {std::string(99, 'a'), reg::kSz, "", std::string(99, 'a')},  // 100 bytes with its zero
      {std::string(100, 'a'), reg::kSz, "", ""},
      {std::string(100, 'a'), reg::kSz, "x.dll", "x.dll"},
  };
  for (const auto& c : cases) {
    platform::testing::TempWorld world;
    SetSz("Outpatient", "KeyBoardName", c.outpatient, c.type);
    SetSz("Pharmecy", "KeyBoardName", c.pharmecy);
    EXPECT_EQ(ReadKeyBoardName(), c.expected) << c.outpatient;
  }
  platform::testing::TempWorld empty;
  EXPECT_EQ(ReadKeyBoardName(), "");
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Outpatient", "KeyBoardName",
                            reg::Value::Dword(1)));
  EXPECT_EQ(ReadKeyBoardName(), "");
}

TEST(KitFileName, WindowsNamesMapToLibrariesOfTheSameStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"HD_LCSSKeyboard.dll", "libHD_LCSSKeyboard.so"},
      {"MT_LCSSKeyboard.DLL", "libMT_LCSSKeyboard.so"},
      {"Pad", "libPad.so"},
      {"libPad.so", "libPad.so"},
      {"../evil.dll", ""},
      {"sub/pad.dll", ""},
      {"C:\\pads\\pad.dll", ""},
      {"..", ""},
      {".dll", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(KitFileName(in), out) << in;
}

TEST(TripleDes, MatchesTheReferenceValue) {
  EXPECT_EQ(TripleDesHex("00112233445566778899AABBCCDDEEFF", "0123456789ABCDEF"), "4CD648347C7C41F1");
  EXPECT_EQ(TripleDesHex("00112233445566778899AABBCCDDEEF", "0123456789ABCDEF"), std::nullopt);
  EXPECT_EQ(TripleDesHex("00112233445566778899AABBCCDDEEFF", "0123456789ABCDE"), std::nullopt);
}

class DriverTest : public ::testing::Test {
 protected:
  PadWorld world_;
};

TEST_F(DriverTest, DisplayLineCentresOnTheDisplayWidth) {
  world_.Pad("");
  keyboard_dc dc(BinDir().string() + "/");
  keyboard_hd hd(BinDir().string() + "/");
  struct Case {
    keyboard* pad;
    std::string text;
    std::string shown;
  } cases[] = {
      {&dc, std::string(16, 'x'), std::string(16, 'x')},
      {&dc, std::string(15, 'x'), std::string(15, 'x')},
      {&dc, "ab", "       ab"},
      {&dc, Utf8ToAnsi("欢迎光临"), "    " + Utf8ToAnsi("欢迎光临")},
      {&hd, Utf8ToAnsi("欢迎光临"), "      " + Utf8ToAnsi("欢迎光临")},
      {&hd, std::string(19, 'x'), std::string(19, 'x')},
  };
  for (const auto& c : cases) {
    fs::remove(world_.trace());
    c.pad->DisplayLine(1, static_cast<int>(c.text.size()), c.text.c_str());
    std::string trace = world_.Trace();
    EXPECT_NE(trace.find("DisPlayStr 1 0 [" + c.shown + "]"), std::string::npos) << trace;
  }
}

TEST_F(DriverTest, PadLibraryWithoutGetVerOpensThenAnswersWithItsCodes) {
  world_.Pad("");
  keyboard_xx xx(BinDir().string() + "/", "NoVer_LCSSKeyboard.dll");
  xx.SetBehavior(std::make_unique<keyboard_passive>());
  EXPECT_EQ(xx.Open("AUTO"), 0);
  char buffer[100] = {};
  EXPECT_EQ(xx.GetVer(buffer), -995);
  EXPECT_EQ(xx.ClearLCD(), -1000);
  EXPECT_EQ(xx.Close(), -1000);
}

TEST_F(DriverTest, SimulatedDriverNeverCallsTheKit) {
  struct Simulated : keyboard_usebehavior {
    bool IsSimulated() const override { return true; }
  };
  world_.Pad("open=-8");
  keyboard_xx absent(BinDir().string() + "/", "Absent.dll");
  keyboard_dc dc(BinDir().string() + "/");
  for (keyboard* pad : {static_cast<keyboard*>(&absent), static_cast<keyboard*>(&dc)}) {
    pad->SetBehavior(std::make_unique<Simulated>());
    EXPECT_EQ(pad->Open("AUTO"), 0);
    EXPECT_EQ(pad->ClearLCD(), 0);
    pad->SetBehavior(std::make_unique<keyboard_passive>());
  }
  EXPECT_EQ(absent.Open("AUTO"), -1000);
  EXPECT_EQ(dc.Open("AUTO"), -8);
  EXPECT_EQ(world_.Trace(), "DC_Open AUTO\n");
}

}  // namespace
}  // namespace pin::testing
