#pragma once
#include <string>

// Wide text of a GB18030 (code page 54936) narrow text, up to its first zero byte.
std::wstring Gb18030ToWString(const std::string& text);
