// The parts of the PIN-pad library below its exports: the code table, the
// KeyBoardName reading, kit names and the drivers against the stand-in kits.
#include <gtest/gtest.h>

#include "pin/keyboard_drivers.h"
#include "pin/keyboard_name.h"
#include "pin/keypad_errors.h"
#include "pin/keypad_identity.h"
#include "pin/tests/keypad_code_texts.h"
#include "pin/tests/keypad_world.h"
#include "platform/codepage.h"

using platform::Utf8ToAnsi;

namespace pin::testing {
namespace {

// The table also lists codes without a text of their own, such as -5, 2 and -1001, so the fallback
// text is covered by the same loop.
TEST(KeypadErrorTable, EveryCodeHasItsText) {
  for (const auto& [code, text] : kKeypadCodeTexts) EXPECT_EQ(KeypadErrorText(code), Utf8ToAnsi(text)) << code;
  // Code page 936 at the interface: "未知错误" is eight bytes.
  EXPECT_EQ(KeypadErrorText(-5).size(), 8u);
}

// Outpatient is asked first and Pharmecy is the fallback. A value that is too long is not cut but
// treated as absent: 100 characters in Outpatient give way to "x.dll", or to an empty name when
// Pharmecy has none.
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
    // A new world for each case, so that settings from the case before cannot supply the name.
    platform::testing::TempWorld world;
    SetSz("Outpatient", "KeyBoardName", c.outpatient, c.type);
    SetSz("Pharmecy", "KeyBoardName", c.pharmecy);
    EXPECT_EQ(ReadKeyBoardName(), c.expected) << c.outpatient;
  }
  platform::testing::TempWorld empty;
  EXPECT_EQ(ReadKeyBoardName(), "");
  // A number under the right name is not a text and must read as no name at all.
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Outpatient", "KeyBoardName",
                            reg::Value::Dword(1)));
  EXPECT_EQ(ReadKeyBoardName(), "");
}

// Covers the ending in either case, a name without an ending, and one already in Linux form. Names
// with a folder or drive part, and names that leave no stem, must give an empty result, which the
// caller can tell from a file name.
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
  // One key digit short (31), then one data digit short (15): both must give nothing rather than a
  // digest of partial input.
  EXPECT_EQ(TripleDesHex("00112233445566778899AABBCCDDEEF", "0123456789ABCDEF"), std::nullopt);
  EXPECT_EQ(TripleDesHex("00112233445566778899AABBCCDDEEFF", "0123456789ABCDE"), std::nullopt);
}

class DriverTest : public ::testing::Test {
 protected:
  PadWorld world_;
};

// The expected blanks are half the free width, rounded down. For the 16 columns of `dc`, 2 bytes
// give (16 - 2) / 2 = 7 and 15 bytes give 0; for the 20 columns of `hd`, the 8-byte idle text
// gives (20 - 8) / 2 = 6.
TEST_F(DriverTest, DisplayLineCentresOnTheDisplayWidth) {
  world_.Pad("");
  keyboard_dc dc(StandinDir().string() + "/");
  keyboard_hd hd(StandinDir().string() + "/");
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
    // Removes the earlier trace so that the search sees this call alone. The text searched for
    // leaves out the kit's prefix and so fits both drivers.
    fs::remove(world_.trace());
    c.pad->DisplayLine(1, static_cast<int>(c.text.size()), c.text.c_str());
    std::string trace = world_.Trace();
    EXPECT_NE(trace.find("DisPlayStr 1 0 [" + c.shown + "]"), std::string::npos) << trace;
  }
}

// A library lacking one entry point still opens; the gap shows when GetVer is called. The order
// matters: ClearLCD and Close come after that failed call and are expected to answer -1000, the
// code for a driver that could not be loaded.
TEST_F(DriverTest, PadLibraryWithoutGetVerOpensThenAnswersWithItsCodes) {
  world_.Pad("");
  keyboard_xx xx(StandinDir().string() + "/", "NoVer_LCSSKeyboard.dll");
  xx.SetBehavior(std::make_unique<keyboard_passive>());
  EXPECT_EQ(xx.Open("AUTO"), 0);
  char buffer[100] = {};
  EXPECT_EQ(xx.GetVer(buffer), -995);
  EXPECT_EQ(xx.ClearLCD(), -1000);
  EXPECT_EQ(xx.Close(), -1000);
}

// Both pads are set up to fail a real open, one through a missing library and one through a kit
// answering -8, so a result of 0 can only come from the simulated behaviour.
TEST_F(DriverTest, SimulatedDriverNeverCallsTheKit) {
  struct Simulated : keyboard_usebehavior {
    bool IsSimulated() const override { return true; }
  };
  world_.Pad("open=-8");
  keyboard_xx absent(StandinDir().string() + "/", "Absent.dll");
  keyboard_dc dc(StandinDir().string() + "/");
  for (keyboard* pad : {static_cast<keyboard*>(&absent), static_cast<keyboard*>(&dc)}) {
    pad->SetBehavior(std::make_unique<Simulated>());
    EXPECT_EQ(pad->Open("AUTO"), 0);
    EXPECT_EQ(pad->ClearLCD(), 0);
    // Puts the real behaviour back on the same objects; the opens below then fail with their own
    // codes, which shows that the setup would have failed all along.
    pad->SetBehavior(std::make_unique<keyboard_passive>());
  }
  EXPECT_EQ(absent.Open("AUTO"), -1000);
  EXPECT_EQ(dc.Open("AUTO"), -8);
  // Exactly one line, from the last open: the simulated calls left nothing in the trace.
  EXPECT_EQ(world_.Trace(), "DC_Open AUTO\n");
}

}  // namespace
}  // namespace pin::testing
