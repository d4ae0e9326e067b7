#pragma once
// The setting that names the pad kit: HKLM "SoftWare\Tuvak\Outpatient" value
// KeyBoardName, else the same value of section Pharmecy.
#include <string>

namespace pin {

// The value (code page 936), possibly empty. Each section read is logged.
// Throws std::runtime_error("读取注册表异常！") on an unexpected failure.
std::string ReadKeyBoardName();

}  // namespace pin
