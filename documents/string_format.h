#pragma once
#include <string>

// printf-style formatting into a narrow text of any length.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
