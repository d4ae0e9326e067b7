#include "signing/pin_dialogs.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/dialog.h"
#include "platform/registry.h"
#include "signing/serial_pad.h"

namespace serialkeys {
namespace {
namespace dlg = platform::dialog;

constexpr size_t kMaxDigits = 16;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kReturn = 0x0D;

using Clock = std::chrono::steady_clock;

// How long an entry may stay open before it counts as cancelled, so that a
// pad that never sends its end key (or a holder who walked away) cannot hold
// the caller's thread: HKLM "SoftWare\Tuvak\SerialKeys" PinEntrySeconds, a
// DWORD or a decimal text; 60 when missing or not above 0.
std::chrono::seconds EntryDeadline() {
  constexpr std::chrono::seconds kDefault(60);
  namespace reg = platform::registry;
  try {
    auto value = reg::GetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\SerialKeys", "PinEntrySeconds");
    if (!value) return kDefault;
    long seconds = 0;
    if (value->type == reg::kDword && value->data.size() == 4) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | value->data[static_cast<size_t>(i)];
      seconds = static_cast<long>(v);
    } else {
      seconds = std::strtol(value->Text().c_str(), nullptr, 10);
    }
    return seconds > 0 ? std::chrono::seconds(seconds) : kDefault;
  } catch (...) {
    return kDefault;
  }
}

class PinDialog {
 public:
  // The prompt (code page 936) is converted once, and only as far as a
  // window shows it: it is shown again with every key.
  PinDialog(int kind, const char* port, std::string_view prompt, int option)
      : kind_(kind), serial_(port != nullptr), port_(port ? port : ""),
        prompt_(dlg::FromAnsi(prompt, dlg::kMostTextBytes)), option_(option) {}

  ~PinDialog() {
    for (auto& f : fields_)
      if (!f.empty()) OPENSSL_cleanse(&f[0], f.size());
  }

  DialogResult Run() {
    DialogResult out;
    if (serial_ ? !RunSerial() : !RunKeyboard()) {
      out.result = -1;
      return out;
    }
    out.result = result_;
    if (result_ == 1)
      for (int i = 0; i < 3; ++i) out.fields[i] = fields_[i];
    return out;
  }

 private:
  std::string Caption() const {
    if (kind_ != 4000) return u8"修改密码";
    return (serial_ && (option_ == 'A' || option_ == 'a')) ? u8"请再输入一次" : u8"请输入密码";
  }

  dlg::KeyEntryLayout Layout() const {
    dlg::KeyEntryLayout layout;
    layout.caption = Caption();
    if (kind_ == 4000) {
      layout.labels = {u8"密码:"};
    } else if (kind_ == 4001) {
      layout.labels = {u8"输入密码:", u8"确认密码:"};
      layout.cancelLabel = u8"取 消";
    } else {
      layout.labels = {u8"旧密码:", u8"新密码:", u8"确认新密码:"};
      layout.cancelLabel = u8"取 消";
    }
    // On the keyboard Escape is one of the ignored keys; with a pad it cancels.
    layout.escapeCancels = serial_;
    return layout;
  }

  void Show() {
    if (!keys_) return;
    std::vector<size_t> masked;
    for (size_t i = 0; i < Layout().labels.size(); ++i) masked.push_back(fields_[i].size());
    keys_->ShowFields(prompt_, static_cast<size_t>(stage_ - 1), masked);
  }

  // The entry's time runs from when it is put before the holder; past the
  // deadline it ends as cancelled.
  void StartClock() { deadline_ = Clock::now() + EntryDeadline(); }
  bool Expired() const { return Clock::now() >= deadline_; }

  // A pad byte or a key: digits, BS, CR. True when the dialog has closed.
  bool Feed(unsigned char byte) {
    std::string& field = fields_[stage_ - 1];
    if (byte >= '0' && byte <= '9') {
      if (field.size() < kMaxDigits) field += static_cast<char>(byte);
    } else if (byte == kBackspace) {
      OPENSSL_cleanse(&field[0], field.size());
      field.clear();
    } else if (byte == kReturn) {
      return Complete();
    }
    return false;
  }

  bool SendOrComplain(const unsigned char* command) {
    if (!serial_) return true;
    if (SerialPinPad::Instance().Write(command, 2)) return true;
    char text[300];
    snprintf(text, sizeof text, u8"向串口%s发送命令失败!", port_.c_str());
    dlg::MessageBox(text, u8"提示", dlg::Buttons::Ok, dlg::Focus::Ok);
    return false;
  }

  bool Complete() {
    if (kind_ == 4000) {
      result_ = 1;
      return true;
    }
    const int last = kind_ == 4001 ? 2 : 3;
    if (stage_ < last) {
      const unsigned char* command = (kind_ == 4002 && stage_ == 1) ? kAskPin : kAskAgain;
      if (!SendOrComplain(command)) return false;
      ++stage_;
      return false;
    }
    result_ = fields_[last - 2] == fields_[last - 1] ? 1 : -2;
    return true;
  }

  // True when a key ended the dialog.
  bool TakeKey(const dlg::KeyPress& key) {
    switch (key.kind) {
      case dlg::KeyKind::Digit: return Feed(static_cast<unsigned char>(key.digit));
      case dlg::KeyKind::Delete: return Feed(kBackspace);
      case dlg::KeyKind::Confirm: return Feed(kReturn);
      case dlg::KeyKind::Decline:  // the Cancel button, the close box
        result_ = 0;
        return true;
      case dlg::KeyKind::Closed: return false;  // seen by the caller
    }
    return false;
  }

  bool RunKeyboard() {
    // On the keyboard the window is the entry: the holder has the whole
    // time in front of it.
    keys_ = dlg::KeyEntry::Open(Layout());
    if (!keys_) return false;
    Show();
    StartClock();
    for (;;) {
      if (Expired()) {
        result_ = 0;
        return true;
      }
      auto key = keys_->Next(std::chrono::milliseconds(200));
      if (!key) continue;
      // The window went unanswered (its program ended): as if none could be shown.
      if (key->kind == dlg::KeyKind::Closed) return false;
      if (TakeKey(*key)) return true;
      Show();
    }
  }

  // Takes what the pad has sent; true when it closed the dialog.
  bool TakePadBytes(SerialPinPad& pad) {
    unsigned char received[99];
    const int n = pad.Read(received, sizeof received);
    bool closed = false;
    // Every byte in order: a CR in the same read as the last digits counts.
    for (int i = 0; i < n && !closed; ++i) closed = Feed(received[i]);
    OPENSSL_cleanse(received, sizeof received);
    if (n > 0) Show();
    return closed;
  }

  bool RunSerial() {
    SerialPinPad& pad = SerialPinPad::Instance();
    if (!pad.Open(port_)) return false;
    const bool again = kind_ == 4000 && (option_ == 'A' || option_ == 'a');
    pad.Write(again ? kAskAgain : kAskPin, 2);
    // The pad asks the holder from now on, and is read from now on. A window
    // of the dialog layer, when one can be shown, only shows the entry and
    // offers Cancel: the pad is read while it comes, and it has to come
    // within the entry's time, which it does not stretch.
    StartClock();
    bool closed = false;
    dlg::KeyEntryLayout layout = Layout();
    layout.whileComing = [&] {
      closed = TakePadBytes(pad);
      return !closed && !Expired();
    };
    layout.endsBy = deadline_;
    keys_ = dlg::KeyEntry::Open(layout);
    Show();
    const auto tick = std::chrono::milliseconds(kind_ == 4000 ? 50 : 100);
    while (!closed) {
      if (Expired()) {
        result_ = 0;
        break;
      }
      if (keys_) {
        auto key = keys_->Next(tick);
        if (key && key->kind == dlg::KeyKind::Decline) {
          result_ = 0;
          break;
        }
        // The window went unanswered: the pad goes on alone, as when no
        // window could be shown.
        if (key && key->kind == dlg::KeyKind::Closed) keys_.reset();
      } else {
        std::this_thread::sleep_for(tick);
      }
      closed = TakePadBytes(pad);
    }
    pad.Write(&kEndOfEntry, 1);
    pad.Close();
    return true;
  }

  int kind_;
  bool serial_;
  std::string port_;
  std::string prompt_;  // UTF-8
  int option_;
  int stage_ = 1;
  int result_ = 0;
  Clock::time_point deadline_;
  std::string fields_[3];
  std::unique_ptr<dlg::KeyEntry> keys_;
};
}  // namespace

DialogResult RunPinDialog(int kind, const char* port, std::string_view prompt, int option) {
  PinDialog dialog(kind, port, prompt, option);
  return dialog.Run();
}

}  // namespace serialkeys
