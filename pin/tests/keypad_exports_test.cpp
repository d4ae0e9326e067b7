// TuvakKeypad through its exports, as the settlement engine calls it, with the
// stand-in kits and the scripted dialogs.
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "pin/keypad_errors.h"
#include "pin/tests/keypad_code_texts.h"
#include "pin/tests/keypad_world.h"
#include "pin/tuvak_keypad.h"
#include "platform/codepage.h"

namespace pin::testing {
namespace {

// The exports as the library's header declares them (looked up by name).
using ErrFn = decltype(&Tvk_OpenKeyboard);
using PwdFn = decltype(&Tvk_GetPwd_Ciphertext);
using DisplayFn = decltype(&Tvk_DisplayStr);
using EncryptFn = decltype(&Tvk_EncryptPwd);
using MsgboxFn = decltype(&Tvk_ShowMsgbox);

// A PIN that appears in no fixture, and its digest.
constexpr char kPin[] = "864209";

std::string T(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

class KeypadTest : public ::testing::Test {
 protected:
  // Settings are read when the library loads, so they come first.
  void Load(const std::string& keyBoardName = "DC_LCSSKeyboard.dll") {
    if (!keyBoardName.empty()) SetSz("Outpatient", "KeyBoardName", keyBoardName);
    fs::copy_file(BinDir() / "libTuvakKeypad.so", world_.bin() / "libTuvakKeypad.so",
                  fs::copy_options::overwrite_existing);
    lib_ = std::make_unique<Loaded>(world_.bin() / "libTuvakKeypad.so");
    open_ = lib_->Get<ErrFn>("Tvk_OpenKeyboard");
    close_ = lib_->Get<ErrFn>("Tvk_CloseKeyboard");
    cipher_ = lib_->Get<PwdFn>("Tvk_GetPwd_Ciphertext");
    plain_ = lib_->Get<PwdFn>("Tvk_GetPwd_Plaintext");
    display_ = lib_->Get<DisplayFn>("Tvk_DisplayStr");
    encrypt_ = lib_->Get<EncryptFn>("Tvk_EncryptPwd");
    msgbox_ = lib_->Get<MsgboxFn>("Tvk_ShowMsgbox");
  }
  void EnableLog() { std::ofstream(world_.logFile()); }
  std::string Log() { return ReadAll(world_.logFile()); }

  void TearDown() override {
    lib_.reset();
    // Nothing under the test's folders may hold the PIN or its digest.
    EXPECT_FALSE(world_.WorldHolds(kPin));
    EXPECT_FALSE(world_.WorldHolds(Digest(kPin)));
  }

  std::string Digest(const std::string& pin) {
    std::string out, in = pin + "QK47TR02WM", err;
    if (!encrypt_) return "<no library>";
    encrypt_(&out, &in, &err);
    return out;
  }

  PadWorld world_;
  std::unique_ptr<Loaded> lib_;
  ErrFn open_ = nullptr, close_ = nullptr;
  PwdFn cipher_ = nullptr, plain_ = nullptr;
  DisplayFn display_ = nullptr;
  EncryptFn encrypt_ = nullptr;
  MsgboxFn msgbox_ = nullptr;
  std::string err_ = "stale";
};

TEST_F(KeypadTest, EncryptPwdGivesTheUpperCaseSm3Digest) {
  Load();
  std::string out, in = "123456QK47TR02WM";
  EXPECT_EQ(encrypt_(&out, &in, &err_), 0);
  EXPECT_EQ(out, "94BAB63A682A98299C948F95A162911BDB1E99A3D5B026528DFDBAC9CF04B7E1");
  EXPECT_EQ(err_, "");

  std::string empty, kept = "kept";
  EXPECT_EQ(encrypt_(&kept, &empty, &err_), -71);
  EXPECT_EQ(err_, T("加密数据为空"));
  EXPECT_EQ(kept, "kept");
}

// Every code reaches the caller with its text: the pad kit answers the
// opening with it and Tvk_OpenKeyboard hands it on.
TEST_F(KeypadTest, EveryCodeReachesTheCallerWithItsText) {
  Load();
  for (const auto& [code, text] : kKeypadCodeTexts) {
    world_.Pad("open=" + std::to_string(code));
    err_ = "stale";
    EXPECT_EQ(open_(&err_), code);
    EXPECT_EQ(err_, T(text)) << code;
  }
}

TEST_F(KeypadTest, OpenWithoutKeyBoardNameInEitherSection) {
  SetSz("Pharmecy", "KeyBoardName", "");
  Load("");
  EnableLog();
  EXPECT_EQ(open_(&err_), -992);
  EXPECT_EQ(err_, T("注册表内KeyBoardName项为空"));
  std::string log = Log();
  EXPECT_NE(log.find("   注册表位置：Outpatient，KeyBoardName：--(result):0\r\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   注册表位置：Pharmecy，KeyBoardName：--(result):0\r\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   Tvk_OpenKeyboard--(result):-992\r\r\n"), std::string::npos) << log;
}

TEST_F(KeypadTest, CallsBeforeAnyOpenAnswerNotOpen) {
  Load();
  world_.Pad("");
  world_.Dialogs("wait\n");
  EXPECT_EQ(close_(&err_), -70);
  EXPECT_EQ(err_, T("密码键盘尚未打开"));

  std::string a = "a", b = "b";
  EXPECT_EQ(display_(&a, &b, &err_), -70);

  // The read fails at once: the wait dialog closes right after it appears.
  std::string cipher = "unchanged";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cipher_(1, 6, 30, &cipher, &err_), -70);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(cipher, "unchanged");
  EXPECT_EQ(err_, T("密码键盘尚未打开"));
}

TEST_F(KeypadTest, PinLengthNotAboveZeroShowsNoDialog) {
  Load();
  world_.Dialogs("wait\n");
  std::string cipher = "unchanged";
  for (int length : {0, -1}) {
    EXPECT_EQ(cipher_(1, length, 30, &cipher, &err_), -72);
    EXPECT_EQ(err_, T("密码长度错误"));
    EXPECT_EQ(plain_(1, length, 30, &cipher, &err_), -72);
  }
  EXPECT_EQ(cipher, "unchanged");
  EXPECT_EQ(world_.Transcript(), "");
}

TEST_F(KeypadTest, OpenShowsTheIdleTextCentredForEachKit) {
  struct Case {
    const char* name;
    const char* prefix;
    int blanks;
  } cases[] = {{"HD_LCSSKeyboard.dll", "HD_", 6}, {"DC_LCSSKeyboard.dll", "DC_", 4},
               {"MT_LCSSKeyboard.dll", "", 4}};
  for (const auto& c : cases) {
    PadWorld world;
    SetSz("Outpatient", "KeyBoardName", c.name);
    fs::copy_file(BinDir() / "libTuvakKeypad.so", world.bin() / "libTuvakKeypad.so");
    Loaded lib(world.bin() / "libTuvakKeypad.so");
    world.Pad("");
    std::string err;
    ASSERT_EQ(lib.Get<ErrFn>("Tvk_OpenKeyboard")(&err), 0) << c.name;
    EXPECT_EQ(err, "");
    std::string p = c.prefix;
    std::string getVer = p.empty() ? "" : p + "GetVer\n";  // no identity check for other pads
    EXPECT_EQ(world.Trace(), p + "Open AUTO\n" + getVer + p + "ClearLCD\n" + p +
                                 "DisPlayStr 0 0 [" + std::string(c.blanks, ' ') + T("欢迎光临") +
                                 "]\n")
        << c.name;
    EXPECT_EQ(lib.Get<ErrFn>("Tvk_CloseKeyboard")(&err), 0);
  }
}

TEST_F(KeypadTest, SecondOpenClosesTheFirstPadShowingTheIdleText) {
  Load();
  world_.Pad("");
  ASSERT_EQ(open_(&err_), 0);
  fs::remove(world_.trace());
  ASSERT_EQ(open_(&err_), 0);
  std::string idle = "DC_DisPlayStr 0 0 [    " + T("欢迎光临") + "]\n";
  EXPECT_EQ(world_.Trace().rfind("DC_ClearLCD\n" + idle + "DC_Close 7\nDC_Open AUTO\n", 0), 0u)
      << world_.Trace();
  EXPECT_EQ(close_(&err_), 0);
  EXPECT_EQ(close_(&err_), -70);
}

TEST_F(KeypadTest, IdentityCheckWithATestKey) {
  // 0123456789ABCDEF under this key gives 4CD648347C7C41F1.
  SetSz("Keypad", "CheckKey", "00112233445566778899AABBCCDDEEFF");
  Load("HD_LCSSKeyboard.dll");
  const std::string good = "0123456789ABCDEF4CD648347C7C41F1";
  struct Case {
    std::string identity;
    int expected;
  } cases[] = {
      {good + "ZZ99zz00", 0},
      {good + "abcdefgh", 0},                      // 33 to 40 are not examined
      {"0123456789abcdef4CD648347C7C41F1abcdefgh", 0},  // 1 to 16 in either case
      {good + "1234567", -1},                      // 39 characters
      {good + "123456789", -1},                    // 41 characters
      {good + "1234-678", -1},                     // a hyphen
      {"0123456789ABCDEF4cd648347c7c41f112345678", -1},  // expected value in lower case
      {"0123456789ABCDEF4CD648347C7C41F0" "12345678", -1},
      {"0123456789ABCDEG4CD648347C7C41F112345678", -1},  // not hexadecimal
  };
  for (const auto& c : cases) {
    world_.Pad("identity=" + c.identity);
    EXPECT_EQ(open_(&err_), c.expected) << c.identity;
    if (c.expected == -1) {
      EXPECT_EQ(err_, T("密码键盘未打开"));
    }
  }
  // A refused pad's port was released: the genuine pad opens right after.
  world_.Pad("identity=" + good + "00000000");
  EXPECT_EQ(open_(&err_), 0) << world_.Trace();
  EXPECT_EQ(close_(&err_), 0);
}

TEST_F(KeypadTest, FailedKitIdentityReadFailsTheOpenAndCloseStillDropsTheDriver) {
  Load("DC_LCSSKeyboard.dll");
  world_.Pad("getver=-8");
  EXPECT_EQ(open_(&err_), -1);
  EXPECT_EQ(close_(&err_), 0);
  EXPECT_EQ(close_(&err_), -70);
}

TEST_F(KeypadTest, KitOpenFailurePassesThrough) {
  Load();
  world_.Pad("open=-8");
  EXPECT_EQ(open_(&err_), -8);
  EXPECT_EQ(err_, T("通讯错误"));
}

TEST_F(KeypadTest, CiphertextOfAKeyedPin) {
  Load();
  EnableLog();
  world_.Pad(std::string("pin=") + kPin);
  world_.Dialogs("wait\n");
  ASSERT_EQ(open_(&err_), 0);
  std::string cipher;
  EXPECT_EQ(cipher_(1, 6, 30, &cipher, &err_), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(cipher, Digest(kPin));
  EXPECT_NE(world_.Trace().find("DC_GetPassword 1 30 6\n"), std::string::npos);
  // The progress bar runs to three steps a second of the time limit.
  EXPECT_NE(world_.Transcript().find("wait caption=\"输入密码中\" text=\"等待用户输入...\" max=90 tick=333"),
            std::string::npos)
      << world_.Transcript();
  EXPECT_NE(Log().find("   Tvk_GetPwd_Ciphertext(encrypttext):----(result):0\r\r\n"), std::string::npos)
      << Log();
}

TEST_F(KeypadTest, PlaintextOfAKeyedPin) {
  Load();
  EnableLog();
  world_.Pad(std::string("pin=") + kPin);
  world_.Dialogs("wait\nwait\n");
  ASSERT_EQ(open_(&err_), 0);
  std::string pin = "unchanged";
  EXPECT_EQ(plain_(1, 6, 30, &pin, &err_), 0);
  EXPECT_EQ(pin, kPin);
  pin = "unchanged";
  EXPECT_EQ(plain_(1, 5, 30, &pin, &err_), -31);  // the pad wanted five digits
  EXPECT_EQ(pin, "unchanged");
  EXPECT_EQ(err_, T("密码输入位数错误"));
  EXPECT_NE(Log().find("   Tvk_GetPwd_Plaintext--(result):-31\r\r\n"), std::string::npos);
}

TEST_F(KeypadTest, CancelFromTheDialogEndsABlockedReadWithThePadsCancelCode) {
  Load();
  world_.Pad("");
  world_.Dialogs("wait\nwait cancel@300\n");
  ASSERT_EQ(open_(&err_), 0);
  // A first read, so that threads a run time starts once are there already.
  std::string cipher = "unchanged";
  ASSERT_EQ(cipher_(1, 6, 30, &cipher, &err_), 0);
  int threadsBefore = ThreadCount();
  world_.Pad("pin_block=1");
  cipher = "unchanged";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cipher_(1, 6, 30, &cipher, &err_), -32);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(err_, T("操作被取消"));
  EXPECT_EQ(cipher, "unchanged");
  EXPECT_EQ(ThreadCount(), threadsBefore);
  EXPECT_NE(world_.Trace().find("DC_CancelInputting\nDC_GetPassword cancelled\n"), std::string::npos);
}

TEST_F(KeypadTest, WaitDialogThatCannotBeShownNeverAsksThePad) {
  Load();
  world_.Pad("");
  world_.Dialogs("wait fail\n");
  ASSERT_EQ(open_(&err_), 0);
  std::string cipher = "unchanged";
  EXPECT_EQ(cipher_(1, 6, 30, &cipher, &err_), -73);
  EXPECT_EQ(err_, T("未知异常"));
  EXPECT_EQ(world_.Trace().find("GetPassword"), std::string::npos);
}

TEST_F(KeypadTest, PadWithoutCancelIsNotUnloadedWhileItsReadRuns) {
  Load("NoCancel_LCSSKeyboard.dll");
  world_.Pad(std::string("pin=") + kPin + "\npin_delay_ms=400");
  world_.Dialogs("wait cancel@50\n");
  ASSERT_EQ(open_(&err_), 0);
  std::string cipher;
  // Cancel finds no entry point; the read still runs to its end inside the pad library.
  EXPECT_EQ(cipher_(1, 6, 30, &cipher, &err_), 0);
  EXPECT_EQ(cipher, Digest(kPin));
  EXPECT_EQ(world_.Trace().find("Unloaded"), std::string::npos) << world_.Trace();
  std::string a = "x", b;
  EXPECT_EQ(display_(&a, &b, &err_), -1000);
  EXPECT_EQ(err_, T("加载密码键盘驱动失败"));
}

TEST_F(KeypadTest, PadLibraryAbsentFromTheKitFolder) {
  Load("Absent_LCSSKeyboard.dll");
  EnableLog();
  world_.Pad("");
  EXPECT_EQ(open_(&err_), -1000);
  EXPECT_EQ(err_, T("加载密码键盘驱动失败"));
  // Read at load, before the log existed; this open logs the path it tried.
  EXPECT_NE(Log().find((world_.kitDir() / "libAbsent_LCSSKeyboard.so").string() + "--(result):0"),
            std::string::npos)
      << Log();
}

// The setting read at each open chooses both the driver and the pad library
// it loads, whatever it said when the library was loaded.
TEST_F(KeypadTest, AChangedKeyBoardNameTakesEffectAtTheNextOpen) {
  Load("Absent_LCSSKeyboard.dll");
  world_.Pad("");
  EXPECT_EQ(open_(&err_), -1000);
  SetSz("Outpatient", "KeyBoardName", "MT_LCSSKeyboard.dll");
  ASSERT_EQ(open_(&err_), 0) << err_;
  EXPECT_EQ(world_.Trace().rfind("Open AUTO\n", 0), 0u) << world_.Trace();
  EXPECT_EQ(close_(&err_), 0);
}

TEST_F(KeypadTest, DisplayStrShowsEachNonEmptyLineFromColumnZero) {
  Load();
  world_.Pad("");
  ASSERT_EQ(open_(&err_), 0);
  fs::remove(world_.trace());
  std::string empty1, empty2;
  EXPECT_EQ(display_(&empty1, &empty2, &err_), 0);
  EXPECT_EQ(world_.Trace(), "DC_ClearLCD\n");

  fs::remove(world_.trace());
  std::string l1 = T("金额"), l2 = "12.50";
  EXPECT_EQ(display_(&l1, &l2, &err_), 0);
  EXPECT_EQ(world_.Trace(), "DC_ClearLCD\nDC_DisPlayStr 0 0 [" + l1 + "]\nDC_DisPlayStr 1 0 [12.50]\n");

  // Wider than the display: the kit refuses, line 2 is not shown.
  fs::remove(world_.trace());
  std::string wide(17, 'x');
  EXPECT_EQ(display_(&wide, &l2, &err_), -33);
  EXPECT_EQ(err_, T("显示信息过长"));
  EXPECT_EQ(world_.Trace().find("DisPlayStr 1"), std::string::npos);
}

TEST_F(KeypadTest, ShowMsgboxTypesAndAnswers) {
  Load();
  struct Case {
    int type;
    const char* text;
    const char* title;
    const char* answer;  // the script line, or "" for none
    int result;
    int button;
    const char* shown;  // expected part of the transcript
  } cases[] = {
      {0, "请刷卡", "提示", "msgbox enter", 0, 1, "buttons=ok focus=ok"},
      {257, "确认结算?", "提示", "msgbox enter", 0, 2, "buttons=ok,cancel focus=cancel"},
      {1, "确认结算?", "提示", "msgbox enter", 0, 1, "buttons=ok,cancel focus=ok"},
      {1, "确认结算?", "提示", "msgbox cancel", 0, 2, ""},
      {2, "x", "y", "", -78, 0, ""},
      {-1, "x", "y", "", -78, 0, ""},
      {0x1000, "x", "y", "", -78, 0, ""},
      {256, "x", "y", "", -78, 0, ""},
      {0, "x", "", "", -79, 0, ""},
      {0, "", "y", "", -79, 0, ""},
      {0, "x", "y", "msgbox fail", -80, 0, ""},
  };
  for (const auto& c : cases) {
    world_.Dialogs(std::string(c.answer) + "\n");
    fs::remove(world_.transcript());
    std::string text = T(c.text), title = T(c.title);
    int button = 0;
    EXPECT_EQ(msgbox_(&text, &title, c.type, &button, &err_), c.result) << c.type << c.answer;
    EXPECT_EQ(button, c.button) << c.type << c.answer;
    EXPECT_NE(world_.Transcript().find(c.shown), std::string::npos) << world_.Transcript();
  }
  int button = 0;
  std::string x = "x", empty;
  msgbox_(&x, &x, 2, &button, &err_);
  EXPECT_EQ(err_, T("按钮类型错误"));
  msgbox_(&x, &empty, 0, &button, &err_);
  EXPECT_EQ(err_, T("信息为空"));
}

TEST_F(KeypadTest, OneLineMessageStandsOneLineLower) {
  Load();
  world_.Dialogs("msgbox ok\nmsgbox ok\n");
  int button = 0;
  std::string one = T("请刷卡"), two = T("第一行\r\n第二行"), title = T("提示");
  msgbox_(&one, &title, 0, &button, &err_);
  msgbox_(&two, &title, 0, &button, &err_);
  std::string t = world_.Transcript();
  EXPECT_NE(t.find("text=\"\\r\\n请刷卡\""), std::string::npos) << t;
  EXPECT_NE(t.find("text=\"第一行\\r\\n第二行\""), std::string::npos) << t;
}

// The processor time this thread has spent so far.
std::chrono::microseconds ThreadTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::nanoseconds(t.tv_nsec));
}

// The field `key` of a transcript line, unquoted as far as these texts need.
std::string Field(const std::string& line, const std::string& key) {
  const size_t from = line.find(key + "=\"");
  if (from == std::string::npos) return "<none>";
  const size_t start = from + key.size() + 2;
  return line.substr(start, line.find('"', start) - start);
}

// A message and a caption of megabytes cost the caller what their
// beginnings cost: each is cut, at a character and ending in "…", before it
// is converted, the message to the 64 KiB a window shows, the caption to a
// line's worth.
TEST_F(KeypadTest, AVeryLongMessageAndCaptionAreCutBeforeTheyAreConverted) {
  Load();
  world_.Dialogs("msgbox ok\n");
  const std::string sentence = T("请核对交易结果后继续"), caption = T("门诊实时结算提示");
  std::string text, title;
  while (text.size() < 16 * 1024 * 1024) text += sentence;
  while (title.size() < 1024 * 1024) title += caption;
  // What converting the message alone costs.
  auto before = ThreadTime();
  const std::string whole = platform::AnsiToUtf8(text);
  const auto converted = ThreadTime() - before;
  int button = 0;
  before = ThreadTime();
  ASSERT_EQ(msgbox_(&text, &title, 0, &button, &err_), 0) << err_;
  const auto shown = ThreadTime() - before;
  EXPECT_EQ(button, 1);
  EXPECT_LT(shown.count(), converted.count() / 4) << "the call took " << shown.count() << " us, converting the message "
                                  << converted.count() << " us";
  const std::string line = world_.Transcript();
  const std::string ellipsis = "…";
  const struct {
    const char* key;
    std::string whole;
    size_t most;
  } cuts[] = {{"text", whole, 64 * 1024}, {"caption", platform::AnsiToUtf8(title.substr(0, 1024)), 256}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.key);
    const std::string got = Field(line, c.key);
    EXPECT_LE(got.size(), c.most);
    EXPECT_GT(got.size(), c.most - 3 - ellipsis.size());
    ASSERT_GE(got.size(), ellipsis.size());
    EXPECT_EQ(got.substr(got.size() - ellipsis.size()), ellipsis);
    EXPECT_EQ(c.whole.compare(0, got.size() - ellipsis.size(), got, 0, got.size() - ellipsis.size()), 0)
        << "not the beginning";
  }
}

TEST_F(KeypadTest, LogIsWrittenOnlyWhileItsFileExists) {
  Load();
  world_.Pad("");
  ASSERT_EQ(open_(&err_), 0);
  EXPECT_FALSE(fs::exists(world_.logFile()));

  EnableLog();
  ASSERT_EQ(close_(&err_), 0);
  std::string log = Log();
  // "2026/12/14 09:10:37    Tvk_CloseKeyboard--(result):0" + CR CR LF
  ASSERT_GE(log.size(), 20u);
  EXPECT_EQ(log[4], '/');
  EXPECT_EQ(log[7], '/');
  const std::string tail = " \x20  Tvk_CloseKeyboard--(result):0\r\r\n";  // after the time and its blank
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // Above 30 MiB the file is deleted, and stays away.
  fs::resize_file(world_.logFile(), 31457281);
  EXPECT_EQ(close_(&err_), -70);
  EXPECT_FALSE(fs::exists(world_.logFile()));
  EXPECT_EQ(close_(&err_), -70);
  EXPECT_FALSE(fs::exists(world_.logFile()));
}

TEST_F(KeypadTest, OutpatientValueWinsAndIsTheOnlyRegistryLine) {
  SetSz("Pharmecy", "KeyBoardName", "HD_LCSSKeyboard.dll");
  Load("DC_LCSSKeyboard.dll");
  EnableLog();
  world_.Pad("");
  ASSERT_EQ(open_(&err_), 0);
  EXPECT_EQ(world_.Trace().substr(0, 11), "DC_Open AUT");
  std::string log = Log();
  EXPECT_NE(log.find("Outpatient，KeyBoardName：DC_LCSSKeyboard.dll"), std::string::npos) << log;
  EXPECT_EQ(log.find("Pharmecy"), std::string::npos) << log;
}

}  // namespace
}  // namespace pin::testing
