/*
 * Reads the pad kit's name from the registry, trying Outpatient before Pharmecy, and turns a
 * Windows library name into the file name to load here. ReadKeyBoardName returns the value as
 * stored; KitFileName works on text alone and touches neither registry nor disk.
 */
#include "pin/keyboard_name.h"

#include <stdexcept>

#include "pin/keypad_errors.h"
#include "pin/keypad_log.h"
#include "platform/codepage.h"
#include "platform/registry.h"

using platform::Utf8ToAnsi;

namespace pin {

namespace {

// The Windows read went through a 100-byte buffer: a longer value (its
// terminating zero included) reads as empty, as does any type but REG_SZ.
constexpr size_t kValueBuffer = 100;

std::string ReadSection(const char* section) {
  namespace reg = platform::registry;
  auto key = reg::Key::Open(reg::Hive::LocalMachine, std::string("SoftWare\\Tuvak\\") + section);
  if (!key) return "";
  auto value = key->Query("KeyBoardName");
  if (!value || value->type != reg::kSz || value->data.empty() ||
      value->data.size() > kValueBuffer)
    return "";
  return value->Text();
}

}  // namespace

// Outpatient wins whenever it holds a usable value; a missing key, another type or an overlong
// text reads as empty and falls through to Pharmecy.
std::string ReadKeyBoardName() {
  try {
    std::string value = ReadSection("Outpatient");
    KeypadLog(Utf8ToAnsi("注册表位置：Outpatient，KeyBoardName：") + value, 0);
    if (!value.empty()) return value;
    value = ReadSection("Pharmecy");
    KeypadLog(Utf8ToAnsi("注册表位置：Pharmecy，KeyBoardName：") + value, 0);
    return value;
  } catch (...) {
    throw std::runtime_error(Utf8ToAnsi("读取注册表异常！"));
  }
}

std::string KitFileName(const std::string& windowsName) {
  if (windowsName.empty() || windowsName == "." || windowsName == ".." ||
      windowsName.find_first_of("/\\:") != std::string::npos || windowsName.find('\0') != std::string::npos)
    return "";
  // With anyCase the tail must be given in lower case, since only the name's letters are folded.
  auto endsWith = [&](const std::string& tail, bool anyCase) {
    if (windowsName.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
      char a = windowsName[windowsName.size() - tail.size() + i];
      char b = tail[i];
      if (anyCase && a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != b) return false;
    }
    return true;
  };
  if (windowsName.rfind("lib", 0) == 0 && endsWith(".so", false)) return windowsName;
  std::string stem = windowsName;
  // HD_LCSSKeyboard.DLL and HD_LCSSKeyboard both give libHD_LCSSKeyboard.so, while a bare .dll
  // leaves no stem and is refused.
  if (endsWith(".dll", true)) stem.resize(stem.size() - 4);
  if (stem.empty()) return "";
  return "lib" + stem + ".so";
}

}  // namespace pin
