#pragma once
// The setting that names the pad kit: HKLM "SoftWare\Tuvak\Outpatient" value
// KeyBoardName, else the same value of section Pharmecy.
#include <string>

namespace pin {

// The value (code page 936), possibly empty. Each section read is logged.
// Throws std::runtime_error("读取注册表异常！") on an unexpected failure.
std::string ReadKeyBoardName();

// Settings name a kit by its Windows file name ("HD_LCSSKeyboard.dll"); here
// that is the library of the same stem, "libHD_LCSSKeyboard.so", in the
// same folder. A name already of the form "lib<stem>.so" is taken as it is;
// "" when the name is not a plain file name (a folder part or "." / ".."
// would reach outside the kit folder).
std::string KitFileName(const std::string& windowsName);

}  // namespace pin
