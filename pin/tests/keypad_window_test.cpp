// The PIN-pad library's and the touch keypad's dialogs as real windows on a
// private virtual X server: the captions (xdotool), the texts (the
// accessibility interface), presses and clicks as the operator and the card
// holder make them, and the results the callers get. A picture of each
// window is kept under <build>/test-artefacts/dialogs/. Without a display,
// terminal or script each dialog fails with a result of its own.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <future>
#include <optional>
#include <sstream>

#include "pin/tests/keypad_world.h"
#include "pin/tuvak_keypad.h"
#include "pin/tuvak_touch_keys.h"
#include "platform/codepage.h"
#include "platform/testing/no_dialog_form.h"
#include "platform/testing/xvfb_display.h"

namespace pin::testing {
namespace {

namespace pt = platform::testing;
using namespace std::chrono_literals;
using MsgboxFn = decltype(&Tvk_ShowMsgbox);
using ErrFn = decltype(&Tvk_OpenKeyboard);
using PwdFn = decltype(&Tvk_GetPwd_Ciphertext);
using TouchFn = int (*)(wchar_t*);

constexpr char kPin[] = "918273";

std::string T(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

class DialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
    // The dialog program lies beside the libraries, as an installation lays it.
    fs::copy_file(BinDir() / "TuvakDialog", world_.bin() / "TuvakDialog");
    fs::copy_file(BinDir() / "libTuvakKeypad.so", world_.bin() / "libTuvakKeypad.so");
    fs::copy_file(BinDir() / "libTuvakTouchKeys.so", world_.bin() / "libTuvakTouchKeys.so");
    // The dialogs are answered on the screen, not by a script.
    unsetenv("TUVAK_DIALOG_SCRIPT");
  }
  void TearDown() override {
    if (keypad_) {
      std::string err;
      keypad_->Get<ErrFn>("Tvk_CloseKeyboard")(&err);
    }
    EXPECT_FALSE(world_.WorldHolds(kPin));
    for (const auto& e : fs::directory_iterator(pt::ArtefactDir()))
      EXPECT_EQ(ReadAll(e.path()).find(kPin), std::string::npos) << e.path();
  }

  // The window of that caption once its program shows it.
  std::string Window(const std::string& caption) {
    std::string xid = pt::WindowNamed(caption);
    EXPECT_FALSE(xid.empty()) << caption;
    if (!xid.empty()) {
      EXPECT_EQ(pt::XDo({"getwindowname", xid}), caption + "\n");
    }
    return xid;
  }

  // The Decard stand-in pad, opened through the library, before a holder
  // who types nothing (the pad's read waits until it is cancelled); the
  // library's PIN read (null on failure). The pad is closed at the end of
  // the test.
  PwdFn OpenSilentPad(std::string& err) { return OpenPad("pin_block=1", err); }

  // The same with the pad's behaviour given (tools/pinpad_kit).
  PwdFn OpenPad(const std::string& behaviour, std::string& err) {
    SetSz("Outpatient", "KeyBoardName", "DC_LCSSKeyboard.dll");
    world_.Pad(behaviour);
    keypad_ = std::make_unique<Loaded>(world_.bin() / "libTuvakKeypad.so");
    const int opened = keypad_->Get<ErrFn>("Tvk_OpenKeyboard")(&err);
    EXPECT_EQ(opened, 0) << err;
    return opened == 0 ? keypad_->Get<PwdFn>("Tvk_GetPwd_Ciphertext") : nullptr;
  }

  // The same with a holder who keys the PIN once the file `keyed` is there.
  PwdFn OpenPadKeyingOnce(const fs::path& keyed, std::string& err) {
    return OpenPad("pin=" + std::string(kPin) + "\npin_when=" + keyed.string(), err);
  }

  void Click(const std::vector<pt::Accessible>& all, const std::string& name) {
    auto button = pt::FindAccessible(all, "push button", name);
    ASSERT_TRUE(button) << name;
    pt::ClickOn(*button);
  }

  pt::XvfbDisplay x_;
  const pt::WindowShowBoundSet patient_{pt::kLoadedMachineWindowBound};
  PadWorld world_;
  std::unique_ptr<Loaded> keypad_;
};

TEST_F(DialogWindowTest, MessageBoxShowsCaptionTextAndButtonsAndAnswers) {
  Loaded lib(world_.bin() / "libTuvakKeypad.so");
  auto msgbox = lib.Get<MsgboxFn>("Tvk_ShowMsgbox");
  struct Case {
    int type;
    const char* name;  // of the picture
    std::vector<std::string> buttons;
    const char* press;  // a key, or a button to click
    int button;
  } cases[] = {
      {0, "msgbox-ok", {"确定"}, "Return", 1},
      {257, "msgbox-ok-cancel-focus-cancel", {"确定", "取消"}, "Return", 2},
      {1, "msgbox-ok-cancel", {"确定", "取消"}, "确定", 1},
      {1, "msgbox-click-cancel", {"确定", "取消"}, "取消", 2},
      {1, "msgbox-escape", {"确定", "取消"}, "Escape", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = T("该用户已开通密码认证功能，但密码键盘不可用，无法验证密码。本交易只能使用现金支付！");
    std::string title = T("门诊实时结算提示");
    std::string err = "stale";
    int button = 0;
    auto call = std::async(std::launch::async, [&] { return msgbox(&text, &title, c.type, &button, &err); });
    const std::string xid = Window("门诊实时结算提示");
    auto all = pt::WaitForAccessible(xid, "push button", "确定");
    auto label = pt::FindAccessible(all, "label", "该用户已开通密码认证功能，但密码键盘不可用，无法验证密码。本交易只能使用现金支付！");
    EXPECT_TRUE(label) << "the message's text";
    int shownButtons = 0;
    for (const auto& a : all) shownButtons += a.role == "push button";
    EXPECT_EQ(shownButtons, static_cast<int>(c.buttons.size()));
    for (const auto& b : c.buttons) EXPECT_TRUE(pt::FindAccessible(all, "push button", b)) << b;
    EXPECT_FALSE(pt::Screenshot(xid, c.name).empty());
    if (std::string(c.press) == "Return" || std::string(c.press) == "Escape")
      pt::KeysTo(xid, {c.press});
    else
      Click(all, c.press);
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(call.get(), 0);
    EXPECT_EQ(button, c.button);
    EXPECT_EQ(err, "");
  }
}

// The processor time that the program of window `xid` has spent so far:
// what putting the window up cost it, however busy the machine.
std::chrono::milliseconds ProgramTime(const std::string& xid) {
  std::string pid = pt::XDo({"getwindowpid", xid});
  pid = pid.substr(0, pid.find('\n'));
  const std::string stat = ReadAll("/proc/" + pid + "/stat");
  const size_t named = stat.rfind(')');
  if (pid.empty() || named == std::string::npos) return std::chrono::milliseconds::max();
  // After the name: the state, then ten fields, then the user and the system time in ticks.
  std::istringstream fields(stat.substr(named + 1));
  std::string field;
  for (int i = 0; i < 11; ++i) fields >> field;
  long long user = 0, system = 0;
  fields >> user >> system;
  return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

// A message box of any length comes, and answers, at once: one of 100000
// CJK characters (more than its window is sent) shows its beginning cut at
// a character with an ellipsis, one of 20000 tabs shows them whole (a tab
// as a space). Its program has spent about what a short message's spends
// when its window is there (a text laid out whole first costs many times
// that), and 确定 answers as soon as it is pressed.
TEST_F(DialogWindowTest, AVeryLongMessageComesAndAnswersAtOnce) {
  std::string cjk;
  for (int i = 0; i < 10000; ++i) cjk += "请核对交易结果后继续";
  const std::string ellipsis = "…";
  struct Case {
    const char* name;
    std::string text;   // UTF-8
    std::string shown;  // as the box shows it; empty: its beginning, cut
  } cases[] = {
      {"a short message", "请刷卡", " 请刷卡"},  // a single line one line lower
      {"100000 CJK characters", cjk, ""},
      {"20000 tabs", std::string(20000, '\t'), std::string(20000, ' ')},
  };
  Loaded lib(world_.bin() / "libTuvakKeypad.so");
  auto msgbox = lib.Get<MsgboxFn>("Tvk_ShowMsgbox");
  std::chrono::milliseconds shortCost(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = T(c.text.c_str()), title = T("门诊实时结算提示"), err = "stale";
    int button = 0;
    auto call = std::async(std::launch::async, [&] { return msgbox(&text, &title, 0, &button, &err); });
    std::string xid;
    for (const auto end = std::chrono::steady_clock::now() + pt::kLoadedMachineWindowBound;
         xid.empty() && std::chrono::steady_clock::now() < end && call.wait_for(0s) != std::future_status::ready;)
      xid = pt::WindowNamed("门诊实时结算提示", 1s);
    if (xid.empty() && call.wait_for(0s) == std::future_status::ready) {
      const int answered = call.get();
      FAIL() << "no window: " << answered << " " << platform::AnsiToUtf8(err);
    }
    ASSERT_FALSE(xid.empty());
    const auto cost = ProgramTime(xid);
    if (shortCost.count() == 0) shortCost = cost;
    EXPECT_LT(cost, 4 * shortCost) << "its window came after its program had spent " << cost.count() << " ms, "
                                   << shortCost.count() << " ms for a short message";
    // The text: the box's label.
    std::optional<pt::Accessible> shown;
    pt::WaitForAccessibles(xid, [&](const std::vector<pt::Accessible>& all) {
      for (const auto& a : all)
        if (a.role == "label") shown = a;
      return shown.has_value();
    });
    ASSERT_TRUE(shown) << "no text";
    const std::string& name = shown->name;
    if (c.shown.empty()) {
      EXPECT_LE(name.size(), 64u * 1024);
      EXPECT_GE(name.size(), 64u * 1024 - 8);
      ASSERT_GE(name.size(), ellipsis.size());
      EXPECT_EQ(name.substr(name.size() - ellipsis.size()), ellipsis);
      EXPECT_EQ(c.text.compare(0, name.size() - ellipsis.size(), name, 0, name.size() - ellipsis.size()), 0)
          << "not the text's beginning";
    } else {
      EXPECT_TRUE(name == c.shown) << "not the whole text";
    }
    pt::KeysTo(xid, {"Return"});
    EXPECT_EQ(call.wait_for(5s), std::future_status::ready) << "the box did not answer at once";
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(call.get(), 0) << err;
    EXPECT_EQ(button, 1);
    EXPECT_TRUE(pt::NoWindowNamed("门诊实时结算提示"));
  }
}

TEST_F(DialogWindowTest, WaitDialogTicksAndItsCancelEndsThePadReadWithinASecond) {
  // The holder never types: only Cancel ends the read before the pad's time-out.
  std::string err;
  const PwdFn cipher = OpenSilentPad(err);
  ASSERT_TRUE(cipher);
  std::string out = "unchanged";
  const auto called = std::chrono::steady_clock::now();
  auto call = std::async(std::launch::async, [&] { return cipher(1, 6, 30, &out, &err); });
  const std::string xid = Window("输入密码中");
  auto all = pt::WaitForAccessible(xid, "push button", "取消");
  EXPECT_TRUE(pt::FindAccessible(all, "label", "等待用户输入..."));
  std::this_thread::sleep_for(1500ms);
  all = pt::AccessiblesOf(xid);
  const auto read = std::chrono::steady_clock::now() - called;
  double position = -1;
  for (const auto& a : all)
    if (a.role == "progress bar") position = std::atof(a.text.c_str());
  // Three steps a second over a bar of 90: more than one step after the
  // 1.5 s, and no more than the steps there can have been by the time the
  // bar was read (the read takes long on a loaded machine).
  EXPECT_GT(position, 0.02);
  EXPECT_LE(position, (static_cast<double>(read / 333ms) + 1) / 90) << "after " << read.count() / 1000000 << " ms";
  EXPECT_FALSE(pt::Screenshot(xid, "pin-wait").empty());

  Click(all, "取消");
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1s);
  EXPECT_EQ(call.get(), -32);
  EXPECT_EQ(err, T("操作被取消"));
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(pt::WindowNamed("输入密码中", 2s).empty()) << "the wait window is gone";
}

TEST_F(DialogWindowTest, WaitDialogClosesWhenThePadHasThePin) {
  // The holder keys the PIN once the window is up, however long a loaded
  // machine takes to put it there.
  const fs::path keyed = world_.dir() / "keyed";
  std::string err;
  const PwdFn cipher = OpenPadKeyingOnce(keyed, err);
  ASSERT_TRUE(cipher);
  std::string out;
  auto call = std::async(std::launch::async, [&] { return cipher(1, 6, 30, &out, &err); });
  EXPECT_FALSE(Window("输入密码中").empty());
  std::ofstream(keyed).close();
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(call.get(), 0) << err;
  EXPECT_EQ(out.size(), 64u);
  EXPECT_TRUE(pt::WindowNamed("输入密码中", 2s).empty());
}

// The display hangs while the wait's window shows (its server stopped): the
// holder's PIN on the pad ends the call at once, and not once the window,
// which cannot take itself off a display that does not answer, has had the
// close's whole grace; its program has been ended and reaped by then.
TEST_F(DialogWindowTest, WaitAnswersAtThePadsAnswerWhenTheDisplayHangsWhileItsWindowShows) {
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");  // nothing here is read through the accessibility bus
  const fs::path keyed = world_.dir() / "keyed";
  std::string err;
  const PwdFn cipher = OpenPadKeyingOnce(keyed, err);
  ASSERT_TRUE(cipher);
  std::string out;
  auto call = std::async(std::launch::async, [&] { return cipher(1, 6, 30, &out, &err); });
  const std::string xid = Window("输入密码中");
  ASSERT_FALSE(xid.empty());
  std::string pid = pt::XDo({"getwindowpid", xid});
  const pid_t program = std::atoi(pid.substr(0, pid.find('\n')).c_str());
  ASSERT_GT(program, 0);
  x_.Hang();
  const auto answered = std::chrono::steady_clock::now();
  std::ofstream(keyed).close();
  const bool ready = call.wait_for(20s) == std::future_status::ready;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - answered);
  const bool programThere = kill(program, 0) == 0 || errno != ESRCH;
  x_.Answer();
  ASSERT_TRUE(ready);
  EXPECT_EQ(call.get(), 0) << err;
  EXPECT_EQ(out.size(), 64u);
  EXPECT_LT(took, 1500ms) << "the call answered " << took.count() << " ms after the pad";
  EXPECT_FALSE(programThere) << "the window's program was still there when the call returned";
  EXPECT_TRUE(pt::NoWindowNamed("输入密码中"));
}

// The pad is read from the call's start, whether the wait's window comes or
// not (a window manager that never maps it, a display that never answers):
// the holder's PIN, or the pad's own time-out, ends the call when it comes,
// and not the window's bound after it.
TEST_F(DialogWindowTest, ThePadIsReadFromTheCallsStartWhileItsWindowNeverComes) {
  using std::chrono::milliseconds;
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");
  constexpr milliseconds kBound = 6s;  // more than the pad takes
  const pt::WindowShowBoundSet bound(kBound);
  struct Case {
    const char* name;
    bool silentDisplay;  // else a window manager that never maps a window
    std::string pad;
    int result;
    milliseconds answered;  // when the pad answers
  } cases[] = {
      {"PIN keyed, window never mapped", false, "pin=" + std::string(kPin) + "\npin_delay_ms=1000", 0, 1s},
      {"PIN keyed, silent display", true, "pin=" + std::string(kPin) + "\npin_delay_ms=1000", 0, 1s},
      {"the pad's time-out, window never mapped", false, "pin_result=-11\npin_delay_ms=2000", -11, 2s},
      {"the pad's time-out, silent display", true, "pin_result=-11\npin_delay_ms=2000", -11, 2s},
  };
  std::string err;
  const PwdFn cipher = OpenPad(cases[0].pad, err);
  ASSERT_TRUE(cipher);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<pt::NeverMappingWindowManager> manager;
    std::unique_ptr<pt::SilentDisplay> silent;
    if (c.silentDisplay) {
      silent = std::make_unique<pt::SilentDisplay>();
      ASSERT_TRUE(silent->ready());
    } else {
      manager = std::make_unique<pt::NeverMappingWindowManager>();
      ASSERT_TRUE(manager->running());
    }
    world_.Pad(c.pad);
    std::string out = "unchanged";
    auto call = std::async(std::launch::async, [&] {
      const auto start = std::chrono::steady_clock::now();
      const int result = cipher(1, 6, 30, &out, &err);
      return std::make_pair(result, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
    });
    ASSERT_EQ(call.wait_for(kBound + c.answered + 30s), std::future_status::ready);
    const auto [result, took] = call.get();
    EXPECT_EQ(result, c.result) << err;
    EXPECT_EQ(out.size(), c.result == 0 ? 64u : std::string("unchanged").size());
    EXPECT_GE(took, c.answered);
    EXPECT_LT(took, c.answered + 2s) << "the pad's answer waited for the window: " << took.count() << " ms";
  }
}

TEST_F(DialogWindowTest, TouchKeypadTakesClickedDigitsAndShowsOnlyMasks) {
  Loaded lib(world_.bin() / "libTuvakTouchKeys.so");
  auto touch = lib.Get<TouchFn>("_Z16fnTuvakTouchKeysPw");
  wchar_t digits[16];
  std::wcscpy(digits, L"untouched");
  auto call = std::async(std::launch::async, [&] { return touch(digits); });
  const std::string xid = Window("密码");
  auto all = pt::WaitForAccessible(xid, "push button", "不使用个人账户");
  for (const char* key : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "删除", "确定", "不使用个人账户"})
    EXPECT_TRUE(pt::FindAccessible(all, "push button", key)) << key;
  // Seven digits (the seventh has no effect), then 删除: five remain.
  for (const char* key : {"9", "1", "8", "2", "7", "3", "3", "删除"}) Click(all, key);
  std::string masks;
  for (int i = 0; i < 50; ++i) {
    for (const auto& a : pt::AccessiblesOf(xid))
      if (a.role == "password text") masks = a.text;
    if (platform::Utf8ToWide(masks).size() == 5) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(platform::Utf8ToWide(masks).size(), 5u) << masks;
  EXPECT_EQ(masks.find_first_of("0123456789"), std::string::npos) << masks;
  EXPECT_FALSE(pt::Screenshot(xid, "touch-keypad").empty());
  Click(all, "确定");
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(call.get(), 0);
  EXPECT_STREQ(digits, L"91827");

  // The holder declines, by the button or by Escape: -1, the buffer untouched.
  for (const bool escape : {false, true}) {
    std::wcscpy(digits, L"untouched");
    auto declined = std::async(std::launch::async, [&] { return touch(digits); });
    const std::string again = Window("密码");
    auto keys = pt::WaitForAccessible(again, "push button", "不使用个人账户");
    Click(keys, "5");
    if (escape)
      pt::KeysTo(again, {"Escape"});
    else
      Click(keys, "不使用个人账户");
    ASSERT_EQ(declined.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(declined.get(), -1);
    EXPECT_STREQ(digits, L"untouched");
  }
}

constexpr pt::WindowEnd kEnds[] = {pt::WindowEnd::CloseFromFrame, pt::WindowEnd::KillProgram};

// A window closed from its frame answers as its own way out; one whose
// program ends leaves the call with the result of no window. Either way the
// caller has its answer within a second.
TEST_F(DialogWindowTest, MessageBoxClosedOrLeftByItsProgramAnswersWithinASecond) {
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");  // nothing here is read through the accessibility bus
  Loaded lib(world_.bin() / "libTuvakKeypad.so");
  auto msgbox = lib.Get<MsgboxFn>("Tvk_ShowMsgbox");
  for (const int type : {0, 257}) {
    for (const auto end : kEnds) {
      SCOPED_TRACE(std::to_string(type) + ", " + pt::NameOf(end));
      const bool gone = end == pt::WindowEnd::KillProgram;
      std::string text = T("请刷卡"), title = T("门诊实时结算提示"), err = "stale";
      int button = 0;
      auto call = std::async(std::launch::async, [&] { return msgbox(&text, &title, type, &button, &err); });
      const std::string xid = Window("门诊实时结算提示");
      ASSERT_TRUE(pt::EndWindow(xid, end));
      const auto ended = std::chrono::steady_clock::now();
      ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
      EXPECT_LT(std::chrono::steady_clock::now() - ended, 1s);
      // One button: it; two: Cancel. No window: -80 and no button.
      EXPECT_EQ(call.get(), gone ? -80 : 0);
      EXPECT_EQ(button, gone ? 0 : type == 0 ? 1 : 2);
      EXPECT_EQ(err, gone ? T("无法显示对话框，请检查显示设置！") : "");
      EXPECT_TRUE(pt::NoWindowNamed("门诊实时结算提示"));
    }
  }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

TEST_F(DialogWindowTest, WaitWindowClosedCancelsThePadReadAndItsProgramsEndEndsTheWait) {
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");  // nothing here is read through the accessibility bus
  // The holder never types: only the window ends the read before the pad's time-out.
  std::string err;
  const PwdFn cipher = OpenSilentPad(err);
  ASSERT_TRUE(cipher);
  for (const auto end : kEnds) {
    SCOPED_TRACE(pt::NameOf(end));
    std::string out = "unchanged";
    const size_t cancelled = Count(world_.Trace(), "GetPassword cancelled");
    auto call = std::async(std::launch::async, [&] { return cipher(1, 6, 30, &out, &err); });
    const std::string xid = Window("输入密码中");
    std::this_thread::sleep_for(700ms);  // the bar is moving
    ASSERT_TRUE(pt::EndWindow(xid, end));
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - ended, 1s);
    // Closed: Cancel, the pad's own code. Its program gone: a wait that
    // ended abnormally. The pad read is stopped either way.
    if (end == pt::WindowEnd::KillProgram) {
      EXPECT_EQ(call.get(), -73);
      EXPECT_EQ(err, T("未知异常"));
    } else {
      EXPECT_EQ(call.get(), -32);
      EXPECT_EQ(err, T("操作被取消"));
    }
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(Count(world_.Trace(), "GetPassword cancelled"), cancelled + 1);
    EXPECT_TRUE(pt::NoWindowNamed("输入密码中"));
  }
}

TEST_F(DialogWindowTest, TouchKeypadClosedDeclinesAndItsProgramsEndFails) {
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");  // nothing here is read through the accessibility bus
  Loaded lib(world_.bin() / "libTuvakTouchKeys.so");
  auto touch = lib.Get<TouchFn>("_Z16fnTuvakTouchKeysPw");
  for (const auto end : kEnds) {
    SCOPED_TRACE(pt::NameOf(end));
    wchar_t digits[16];
    std::wcscpy(digits, L"untouched");
    auto call = std::async(std::launch::async, [&] { return touch(digits); });
    const std::string xid = Window("密码");
    ASSERT_TRUE(pt::EndWindow(xid, end));
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - ended, 1s);
    EXPECT_EQ(call.get(), end == pt::WindowEnd::KillProgram ? kTouchKeysNotShown : -1);
    EXPECT_STREQ(digits, L"untouched");
    EXPECT_TRUE(pt::NoWindowNamed("密码"));
  }
}

// With neither display, terminal nor script nobody can be asked: each dialog
// fails with a result of its own, never as a Cancel or a decline.
TEST(DialogsWithoutAnyForm, FailWithTheirOwnResults) {
  PadWorld world;
  fs::copy_file(BinDir() / "TuvakDialog", world.bin() / "TuvakDialog");
  fs::copy_file(BinDir() / "libTuvakKeypad.so", world.bin() / "libTuvakKeypad.so");
  Loaded keypad(world.bin() / "libTuvakKeypad.so");
  Loaded touchLib(BinDir() / "libTuvakTouchKeys.so");
  auto msgbox = keypad.Get<MsgboxFn>("Tvk_ShowMsgbox");
  auto touch = touchLib.Get<TouchFn>("_Z16fnTuvakTouchKeysPw");

  auto box = pt::WithoutDialogForms([&] {
    std::string text = T("请刷卡"), title = T("提示"), err;
    int button = 0;
    int r = msgbox(&text, &title, 1, &button, &err);
    return r == -80 && button == 0 && err == T("无法显示对话框，请检查显示设置！") ? 1 : r;
  });
  EXPECT_EQ(box, 1);
  auto keys = pt::WithoutDialogForms([&] {
    wchar_t digits[16];
    std::wcscpy(digits, L"untouched");
    int r = touch(digits);
    return std::wcscmp(digits, L"untouched") == 0 ? r : 100;
  });
  EXPECT_EQ(keys, kTouchKeysNotShown);
}

}  // namespace
}  // namespace pin::testing
