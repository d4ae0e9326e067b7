#include "pin/managed_keyboard.h"

#include "pin/keyboard_drivers.h"
#include "pin/keyboard_name.h"
#include "pin/keypad_errors.h"
#include "platform/codepage.h"

namespace pin {

namespace {

// The parent of a folder given with a trailing slash, again with one.
std::string ParentFolder(const std::string& folder) {
  std::string f = folder;
  if (!f.empty() && f.back() == '/') f.pop_back();
  auto slash = f.rfind('/');
  return slash == std::string::npos ? "" : f.substr(0, slash + 1);
}

}  // namespace

const std::string& IdleText() {
  static const std::string text = platform::Utf8ToAnsi("欢迎光临");
  return text;
}

managed_keyboard::managed_keyboard(std::string libraryFolder) : libraryFolder_(std::move(libraryFolder)) {}

managed_keyboard::~managed_keyboard() = default;

std::unique_ptr<keyboard> managed_keyboard::MakeDriver(const std::string& keyBoardName) const {
  // Settings name the kits by their Windows file names, compared exactly.
  if (keyBoardName == "HD_LCSSKeyboard.dll") return std::make_unique<keyboard_hd>(libraryFolder_);
  if (keyBoardName == "DC_LCSSKeyboard.dll") return std::make_unique<keyboard_dc>(libraryFolder_);
  // The pad library is the one this open's setting names, as the driver is.
  return std::make_unique<keyboard_xx>(ParentFolder(libraryFolder_), keyBoardName);
}

int managed_keyboard::Open(const char* port) {
  if (driver_) {
    if (open_)
      Close();
    else
      driver_.reset();
  }
  std::string name = ReadKeyBoardName();
  if (name.empty()) return kNoKeyBoardName;
  driver_ = MakeDriver(name);
  driver_->SetBehavior(std::make_unique<keyboard_passive>());
  int r = driver_->Open(port);
  if (r != 0) return r;  // the driver stays, not open
  open_ = true;
  ClearLCD();
  DisplayLine(0, static_cast<int>(IdleText().size()), IdleText().c_str());
  return 0;
}

int managed_keyboard::Close() {
  if (!driver_) return kNoDriver;
  // The pad keeps showing the idle text once the port is released.
  ClearLCD();
  DisplayLine(0, static_cast<int>(IdleText().size()), IdleText().c_str());
  int r = driver_->Close();
  open_ = false;
  driver_.reset();
  return r;
}

void managed_keyboard::SetBehavior(std::unique_ptr<keyboard_usebehavior> behaviour) {
  if (driver_) driver_->SetBehavior(std::move(behaviour));
}

bool managed_keyboard::IsSimulated() { return driver_ && driver_->IsSimulated(); }

int managed_keyboard::GetVer(char* buffer) { return driver_ ? driver_->GetVer(buffer) : kNoDriver; }

int managed_keyboard::DisplayStr(int line, int length, const char* text) {
  return driver_ ? driver_->DisplayStr(line, length, text) : kNoDriver;
}

int managed_keyboard::DisplayLine(int line, int length, const char* text) {
  return driver_ ? driver_->DisplayLine(line, length, text) : kNoDriver;
}

int managed_keyboard::ClearLCD() { return driver_ ? driver_->ClearLCD() : kNoDriver; }

int managed_keyboard::GetPassword(int mode, int length, int timeoutSeconds, char* buffer) {
  return driver_ ? driver_->GetPassword(mode, length, timeoutSeconds, buffer) : kNoDriver;
}

int managed_keyboard::CancelInputting() {
  return driver_ ? driver_->CancelInputting() : kNoDriver;
}

}  // namespace pin
