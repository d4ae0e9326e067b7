#pragma once
// The PIN-pad library's optional trace, "TuvakKeypad_loginfo.dat" in the
// data folder (platform::DataFolder): written only while that file exists. Never given a PIN, a PIN
// digit or a PIN digest.
#include <string>

namespace pin {

// Appends "<time>   <text>--(result):<code>" and a line end. `text` is in
// code page 936; the file is written in UTF-8. Never throws.
void KeypadLog(const std::string& text, int code) noexcept;

// The folder that holds the library's own file, with a trailing slash.
std::string KeypadModuleDir();

}  // namespace pin
