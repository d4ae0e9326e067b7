#pragma once
#include <string>

// The ANSI name of a fee line's division type from its covered and self-paid
// amounts: "无自付", "全自付", "有自付" or "未知分解类型".
std::string GetDivideTypeName(double covered, double selfPaid);
