#pragma once
// What the record exports share: the terminal made ready for the user card,
// their messages with a suffix, and the communication-failure text.
#include <string>

#include "card/card_terminal.h"

namespace chip {

// The code an adapter gives when the reader does not answer.
constexpr int kCommunicationFailure = -8;

// Adopts the caller's handle and addresses the user card.
CardTerminal& UserCardTerminal(int handle);

// Sets `message` to the text with the suffix (function, code); returns `result`.
int Report(std::string* message, const char* utf8, int function, int code, int result);

// As Report with result = code, the communication text taking the place of
// `utf8` when the code is -8.
int ReportFailure(std::string* message, const char* utf8, int function, int code);

}  // namespace chip
