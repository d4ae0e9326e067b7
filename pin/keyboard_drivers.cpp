/*
 * Reaches a pad maker's shared library through entry points looked up by name, behind one common
 * set of operations. The constructor loads the library and fills the entry table. After that an
 * operation answers 0 at once for a simulated pad; otherwise it gets its function from EntryOrCode
 * and calls it with the handle that Open stored, or returns the code EntryOrCode set. The kit's
 * own result goes back unchanged, except that Open turns a failed identity check into kPadNotOpen.
 */
#include "pin/keyboard_drivers.h"

#include <cstring>
#include <vector>

#include "pin/keyboard_name.h"
#include "pin/keypad_errors.h"
#include "pin/keypad_identity.h"
#include "pin/keypad_log.h"
#include "platform/codepage.h"

namespace pin {

struct KitProfile {
  const char* prefix;
  int width;
  bool checkIdentity;
  // Bound as a whole (a kit missing an operation is not usable), or looked up
  // one by one with a code of its own for each missing operation.
  bool wholeKit;
};

namespace {

const KitProfile kHd{"HD_", 20, true, true};
const KitProfile kDc{"DC_", 16, true, true};
const KitProfile kXx{"", 16, false, false};

// Indexed by Entry, so the order must follow that enum, as must kMissingCodes below.
const char* const kEntryNames[kit_keyboard::kEntryCount] = {
    "Keyboard_Open",    "Keyboard_Close",       "Keyboard_GetVer",          "Keyboard_DisPlayStr",
    "Keyboard_ClearLCD", "Keyboard_GetPassword", "Keyboard_CancelInputting"};
const int kMissingCodes[kit_keyboard::kEntryCount] = {
    kNoOpenEntry, kNoCloseEntry, kNoGetVerEntry,    kNoDisplayEntry,
    kNoClearEntry, kNoGetPasswordEntry, kNoCancelEntry};

using OpenFn = int (*)(int*, const char*);
using HandleFn = int (*)(int);
using GetVerFn = int (*)(int, char*);
using DisplayFn = int (*)(int, int, int, const char*);
using GetPasswordFn = int (*)(int, int, int, int, char*);

template <typename F>
F As(void* p) {
  return reinterpret_cast<F>(p);
}

std::string Utf8(const std::string& ansi) {
  return platform::Utf16ToUtf8(platform::NarrowToUtf16(ansi));
}

// A name that KitFileName refuses is still logged, but the answer is then empty and the
// constructor loads nothing. The folder is joined as it stands, so it must end in a slash.
std::string XxLibraryPath(const std::string& kitFolder, const std::string& keyBoardName) {
  std::string file = KitFileName(Utf8(keyBoardName));
  std::string path = kitFolder + (file.empty() ? Utf8(keyBoardName) : file);
  KeypadLog(platform::Utf8ToAnsi(path), 0);
  return file.empty() ? "" : path;
}

}  // namespace

// The profile is kept by reference, so it must outlive the driver; the tables above have static
// storage.
kit_keyboard::kit_keyboard(const KitProfile& profile, const std::string& libraryPath)
    : profile_(profile) {
  if (!libraryPath.empty()) library_ = platform::SharedLibrary::Open(libraryPath);
  if (!library_) return;
  for (int e = 0; e < kEntryCount; ++e) {
    std::string name = std::string(profile_.prefix) + kEntryNames[e];
    entries_[e] = library_->Symbol(name);
    if (!entries_[e] && profile_.wholeKit) {
      // Nothing runs inside the kit yet, so it can go at once.
      library_.reset();
      return;
    }
  }
}

// Only a kit that need not be whole gets as far as a missing entry. Without a clear operation, the
// first ClearLCD answers kNoClearEntry (-997), and every later lookup answers kDriverNotLoaded
// (-1000), even for entries that were found.
void* kit_keyboard::EntryOrCode(Entry e, int* code) {
  if (!library_ || released_.load()) {
    *code = kDriverNotLoaded;
    return nullptr;
  }
  if (!entries_[e]) {
    // From now on the driver answers as without a library; the library
    // itself stays mapped until the driver is destroyed.
    released_.store(true);
    *code = kMissingCodes[e];
    return nullptr;
  }
  return entries_[e];
}

int kit_keyboard::Open(const char* port) {
  if (IsSimulated()) return 0;
  int code = 0;
  void* fn = EntryOrCode(kOpen, &code);
  if (!fn) return code;
  closedAfterRefusal_ = false;
  int r = As<OpenFn>(fn)(&handle_, port);
  if (r != 0 || !profile_.checkIdentity) return r;
  if (CheckKeypadIdentity()) return 0;
  // Release the refused pad's port now, or the next open could not take it.
  if (void* close = EntryOrCode(kClose, &code)) {
    As<HandleFn>(close)(handle_);
    // The caller's next Close must not close the same handle a second time.
    closedAfterRefusal_ = true;
  }
  return kPadNotOpen;
}

// Any nonzero GetVer result counts as a failed check. The last byte is set to zero because a kit
// that fills all 100 bytes would leave the text without an end.
bool kit_keyboard::CheckKeypadIdentity() {
  char buffer[100] = {};
  if (GetVer(buffer) != 0) return false;
  buffer[sizeof buffer - 1] = '\0';
  return IdentityMatches(buffer, KeypadCheckKey());
}

int kit_keyboard::Close() {
  if (IsSimulated()) return 0;
  if (closedAfterRefusal_) {
    closedAfterRefusal_ = false;
    return 0;
  }
  int code = 0;
  void* fn = EntryOrCode(kClose, &code);
  return fn ? As<HandleFn>(fn)(handle_) : code;
}

int kit_keyboard::GetVer(char* buffer) {
  if (IsSimulated()) return 0;
  int code = 0;
  void* fn = EntryOrCode(kGetVer, &code);
  return fn ? As<GetVerFn>(fn)(handle_, buffer) : code;
}

int kit_keyboard::DisplayStr(int line, int length, const char* text) {
  if (IsSimulated()) return 0;
  int code = 0;
  void* fn = EntryOrCode(kDisplay, &code);
  // The kit shows from column 0 and takes the text's own length.
  return fn ? As<DisplayFn>(fn)(handle_, line, 0, text) : code;
}

// Pads on the left only, by half the free columns rounded down: with width 16 and length 7 the
// text gets (16 - 7) / 2 = 4 spaces in front. A length that reaches the display width goes on
// unpadded.
int kit_keyboard::DisplayLine(int line, int length, const char* text) {
  if (length < profile_.width) {
    std::string padded(static_cast<size_t>((profile_.width - length) / 2), ' ');
    padded.append(text, strnlen(text, static_cast<size_t>(length)));
    return DisplayStr(line, static_cast<int>(padded.size()), padded.c_str());
  }
  return DisplayStr(line, length, text);
}

int kit_keyboard::ClearLCD() {
  if (IsSimulated()) return 0;
  int code = 0;
  void* fn = EntryOrCode(kClear, &code);
  return fn ? As<HandleFn>(fn)(handle_) : code;
}

int kit_keyboard::GetPassword(int mode, int length, int timeoutSeconds, char* buffer) {
  if (IsSimulated()) return 0;
  int code = 0;
  void* fn = EntryOrCode(kGetPassword, &code);
  // The kit takes the timeout before the length, the reverse of this method's own order; both are
  // int, so the compiler would not notice a swap.
  return fn ? As<GetPasswordFn>(fn)(handle_, mode, timeoutSeconds, length, buffer) : code;
}

int kit_keyboard::CancelInputting() {
  if (IsSimulated()) return 0;
  int code = 0;
  void* fn = EntryOrCode(kCancel, &code);
  return fn ? As<HandleFn>(fn)(handle_) : code;
}

keyboard_hd::keyboard_hd(const std::string& libraryFolder)
    : kit_keyboard(kHd, libraryFolder + "libHD_LCSSKeyboard.so") {}

keyboard_dc::keyboard_dc(const std::string& libraryFolder)
    : kit_keyboard(kDc, libraryFolder + "libDC_LCSSKeyboard.so") {}

keyboard_xx::keyboard_xx(const std::string& kitFolder, const std::string& keyBoardName)
    : kit_keyboard(kXx, XxLibraryPath(kitFolder, keyBoardName)) {}

}  // namespace pin
