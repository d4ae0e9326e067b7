/*
 * Turns narrow and wide text into UTF-8 and passes it to the sink if one is set, else appends it
 * as a line to the file named in the environment.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace platform {

namespace {

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

void Emit(const std::string& utf8) {
  if (Sink()) {
    Sink()(utf8);
    return;
  }
  const char* path = std::getenv("TUVAK_DEBUG_OUTPUT");
  if (!path || !*path) return;
  // Opened and closed for each text, so no handle is kept between calls; a failed open drops the
  // text.
  if (FILE* f = std::fopen(path, "a")) {
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

}  // namespace

void OutputDebugStringA(std::string_view text) { Emit(WideToUtf8(NarrowToWide(text))); }

void OutputDebugStringW(std::wstring_view text) { Emit(WideToUtf8(text)); }

void SetDebugOutputSink(std::function<void(const std::string& utf8)> sink) { Sink() = std::move(sink); }

}  // namespace platform
