// The terminal form of the dialogs, on /dev/tty: keys are read one by one
// without echo, so a PIN typed here never appears on the screen.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dialog_forms.h"

namespace platform::dialog::detail {

namespace {

enum class TermKey { None, Enter, Escape, Tab, Left, Right, Backspace, Digit, Other };

// The controlling terminal in raw, no-echo mode; restored when destroyed.
class Tty {
 public:
  static std::unique_ptr<Tty> Open() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
      close(fd);
      return nullptr;
    }
    termios raw = saved;
    // Without ICANON a key arrives at once instead of after Enter. ISIG is left on, so the
    // interrupt key still raises its signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    // With both at 0 a read returns at once even when there is nothing to read; the waiting is
    // left to poll in Read.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
      close(fd);
      return nullptr;
    }
    return std::unique_ptr<Tty>(new Tty(fd, saved));
  }
  // The settings go back before the descriptor is closed, since they belong to the terminal and
  // would outlast this object. The line feed leaves the line that was being redrawn, so that later
  // output starts on a fresh one.
  ~Tty() {
    tcsetattr(fd_, TCSANOW, &saved_);
    Write("\n");
    close(fd_);
  }
  // A short write is carried on from where it stopped; an error drops the rest, as the dialog can
  // do nothing about it.
  void Write(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t w = write(fd_, s.data() + off, s.size() - off);
      if (w <= 0) return;
      off += static_cast<size_t>(w);
    }
  }
  // The next key within `timeoutMs` (-1: no limit); None on time-out, Other
  // for a key this layer does not use.
  TermKey Read(int timeoutMs, char* digit) {
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    // A failed poll, like a hang-up below, reads as Escape: a caller that waits without limit
    // thereby gets a way out instead of looping on a terminal that is gone.
    if (r <= 0) return r == 0 ? TermKey::None : TermKey::Escape;
    if (p.revents & (POLLHUP | POLLERR)) return TermKey::Escape;
    unsigned char buf[8];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return TermKey::None;
    unsigned char c = buf[0];
    if (c == '\r' || c == '\n') return TermKey::Enter;
    if (c == '\t') return TermKey::Tab;
    if (c == 0x7f || c == 0x08) return TermKey::Backspace;
    if (c >= '0' && c <= '9') {
      *digit = static_cast<char>(c);
      return TermKey::Digit;
    }
    // An arrow key sends several bytes beginning with the escape byte: ESC [ C for right, ESC [ D
    // for left. The Escape key sends that byte alone, so the length read tells them apart, and an
    // unused sequence must not pass for Escape, which would cancel the dialog.
    if (c == 0x1b) {
      if (n == 1) return TermKey::Escape;
      if (n >= 3 && buf[1] == '[' && buf[2] == 'C') return TermKey::Right;
      if (n >= 3 && buf[1] == '[' && buf[2] == 'D') return TermKey::Left;
      return TermKey::Other;
    }
    return TermKey::Other;
  }

 private:
  Tty(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  int fd_;
  termios saved_;
};

// Starts with a carriage return and "erase to end of line", so that each call redraws the buttons
// in place. The blanks around the unfocused label keep both labels from shifting when the focus
// moves.
std::string ButtonsLine(Buttons buttons, bool cancelFocused) {
  std::string ok = cancelFocused ? " 确定 " : ">确定<";
  if (buttons == Buttons::Ok) return "\r\x1b[K  " + ok;
  std::string cancel = cancelFocused ? ">取消<" : " 取消 ";
  return "\r\x1b[K  " + ok + "    " + cancel;
}

// Owns the terminal for as long as the wait is shown: destroying it is what restores the settings,
// which is why Close has nothing to do.
class TerminalWait : public WaitForm {
 public:
  TerminalWait(std::unique_ptr<Tty> tty, const WaitOptions& options) : tty_(std::move(tty)), options_(options) {
    tty_->Write("\n[" + options.caption + "]\n" + options.text + "\n");
    Progress(0);
  }
  void Progress(int position) override {
    const int width = 30;
    // `position` must lie within 0 and progressMax, as both bar lengths are cast to size_t. A
    // position of 50 out of 200 gives 50 * 30 / 200 = 7 marks and 23 dashes. A maximum of 0 leaves
    // the bar empty instead of dividing by it.
    int filled = options_.progressMax > 0 ? position * width / options_.progressMax : 0;
    tty_->Write("\r\x1b[K[" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(width - filled), '-') + "]  >取消< (Enter/Esc)");
  }
  WaitInput Input() override {
    char digit = 0;
    // Looks without waiting and drops other keys until it meets a cancel or nothing is left, so a
    // stray key does not hide a cancel typed after it.
    for (;;) {
      TermKey k = tty_->Read(0, &digit);
      if (k == TermKey::None) return WaitInput::None;
      if (k == TermKey::Enter || k == TermKey::Escape) return WaitInput::Cancel;
    }
  }
  void Close(int) override {}

 private:
  std::unique_ptr<Tty> tty_;
  WaitOptions options_;
};

// Draws the prompt and one asterisk for each masked key on a single line, rewritten on every
// change. The digits go to the caller through Next and are not kept here.
class TerminalKeys : public KeyEntry {
 public:
  TerminalKeys(std::unique_ptr<Tty> tty, const KeyEntryLayout& layout)
      : tty_(std::move(tty)), labels_(layout.labels) {
    tty_->Write("\n[" + layout.caption + "]\n");
  }
  void Show(const std::string& prompt, size_t masked) override {
    tty_->Write("\r\x1b[K" + prompt + " " + std::string(masked, '*'));
  }
  // Only the current field is drawn, as there is one line to draw on. An index past the labels or
  // the counts gives an empty label or no asterisks.
  void ShowFields(const std::string& prompt, size_t current, const std::vector<size_t>& masked) override {
    const std::string label = current < labels_.size() ? labels_[current] : std::string();
    const size_t m = current < masked.size() ? masked[current] : 0;
    tty_->Write("\r\x1b[K" + prompt + " " + label + " " + std::string(m, '*'));
  }
  std::optional<KeyPress> Next(std::chrono::milliseconds timeout) override {
    char digit = 0;
    // A negative time-out reaches poll as "no limit".
    switch (tty_->Read(static_cast<int>(timeout.count()), &digit)) {
      case TermKey::None:
        return std::nullopt;
      case TermKey::Digit:
        return KeyPress{KeyKind::Digit, digit};
      case TermKey::Backspace:
        return KeyPress{KeyKind::Delete, 0};
      case TermKey::Enter:
        return KeyPress{KeyKind::Confirm, 0};
      case TermKey::Escape:
        return KeyPress{KeyKind::Decline, 0};
      // Tab, the arrows and unused keys give nothing, just as a time-out does, so nothing may come
      // back before the time is up.
      default:
        return std::nullopt;
    }
  }

 private:
  std::unique_ptr<Tty> tty_;
  std::vector<std::string> labels_;
};

class TerminalForm : public Form {
 public:
  std::optional<int> MessageBox(const std::string& text, const std::string& caption,
                                Buttons buttons, Focus focus) override {
    auto tty = Tty::Open();
    if (!tty) return std::nullopt;
    tty->Write("\n[" + caption + "]\n" + text + "\n");
    // The focus starts on Cancel only when that button exists. Together with the check in the loop
    // below, this keeps Enter from answering kCancel in a box with OK alone.
    bool cancelFocused = buttons == Buttons::OkCancel && focus == Focus::Cancel;
    tty->Write(ButtonsLine(buttons, cancelFocused));
    for (;;) {
      char digit = 0;
      switch (tty->Read(-1, &digit)) {
        case TermKey::Enter:
          return cancelFocused ? kCancel : kOk;
        // Escape is kCancel even in a box that has only OK.
        case TermKey::Escape:
          return kCancel;
        case TermKey::Tab:
        case TermKey::Left:
        case TermKey::Right:
          if (buttons == Buttons::OkCancel) cancelFocused = !cancelFocused;
          tty->Write(ButtonsLine(buttons, cancelFocused));
          break;
        default:
          break;
      }
    }
  }
  std::unique_ptr<WaitForm> OpenWait(const WaitOptions& options, const WhileComing&) override {
    auto tty = Tty::Open();
    if (!tty) return nullptr;
    return std::make_unique<TerminalWait>(std::move(tty), options);
  }
  std::unique_ptr<KeyEntry> OpenKeys(const KeyEntryLayout& layout) override {
    auto tty = Tty::Open();
    if (!tty) return nullptr;
    return std::make_unique<TerminalKeys>(std::move(tty), layout);
  }
};

}  // namespace

// Only tests that the terminal opens; each dialog then opens it anew through Tty, and can still
// fail there.
std::unique_ptr<Form> OpenTerminalForm() {
  // Probe once per dialog: a process started without a terminal has none.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  close(fd);
  return std::make_unique<TerminalForm>();
}

}  // namespace platform::dialog::detail
