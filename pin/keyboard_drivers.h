#pragma once
// Drivers for the pad makers' kits. Every kit offers the same seven
// operations under a maker prefix; the drivers differ only by the table in
// keyboard_drivers.cpp (prefix, display width, identity check, where the kit
// lives and how a missing operation is answered).
#include <atomic>
#include <memory>
#include <string>

#include "pin/keyboard.h"
#include "platform/shared_library.h"

namespace pin {

struct KitProfile;

class kit_keyboard : public keyboard {
 public:
  int Open(const char* port) override;
  int Close() override;
  int GetVer(char* buffer) override;
  int DisplayStr(int line, int length, const char* text) override;
  int DisplayLine(int line, int length, const char* text) override;
  int ClearLCD() override;
  int GetPassword(int mode, int length, int timeoutSeconds, char* buffer) override;
  int CancelInputting() override;

  enum Entry { kOpen, kClose, kGetVer, kDisplay, kClear, kGetPassword, kCancel, kEntryCount };

 protected:
  kit_keyboard(const KitProfile& profile, const std::string& libraryPath);

 private:
  bool CheckKeypadIdentity();
  // The entry point of `e`, or nothing with `*code` set to the answer.
  void* EntryOrCode(Entry e, int* code);

  const KitProfile& profile_;
  // Kept loaded until the driver is destroyed: another thread may still be
  // inside the kit when an operation finds its entry point missing.
  std::unique_ptr<platform::SharedLibrary> library_;
  void* entries_[kEntryCount] = {};
  std::atomic<bool> released_{false};
  // The connection was closed at once after the pad failed the identity check.
  bool closedAfterRefusal_ = false;
};

// HD-OS kit HD_LCSSKeyboard, beside the PIN-pad library; 20 columns.
class keyboard_hd : public kit_keyboard {
 public:
  explicit keyboard_hd(const std::string& libraryFolder);
};

// Decard kit DC_LCSSKeyboard, beside the PIN-pad library; 16 columns.
class keyboard_dc : public kit_keyboard {
 public:
  explicit keyboard_dc(const std::string& libraryFolder);
};

// Any other pad library, named by KeyBoardName and found in `kitFolder` (the
// parent of the PIN-pad library's folder); 16 columns, no identity check.
class keyboard_xx : public kit_keyboard {
 public:
  keyboard_xx(const std::string& kitFolder, const std::string& keyBoardName);
};

}  // namespace pin
