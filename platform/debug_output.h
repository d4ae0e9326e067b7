#pragma once
// The debugger output (OutputDebugStringA/W) of the libraries' traces. There
// is no debugger channel here: the texts go to the file named by
// TUVAK_DEBUG_OUTPUT (one UTF-8 line each), and nowhere when it is unset, as
// on Windows without a debugger. Tests may catch them in-process instead.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Narrow text in the ANSI code page.
void OutputDebugStringA(std::string_view text);
void OutputDebugStringW(std::wstring_view text);

// Receives every text (as UTF-8) instead of the file while set; an empty
// function restores the file. For tests; not thread-safe against output.
void SetDebugOutputSink(std::function<void(const std::string& utf8)> sink);

}  // namespace platform
