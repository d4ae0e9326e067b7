#pragma once
#include <string>

// printf-style formatting into a narrow text of any length (the process
// locale applies to %f; document numbers use number_text.h instead).
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
