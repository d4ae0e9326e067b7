// The exports of TuvakSettings. Nothing throws out of them.
#include <cstring>
#include <exception>

#include "support/ansi_prefix.h"
#include "update/settings/settings_record.h"
#include "update/settings/tuvak_settings.h"

namespace {

constexpr std::size_t kBufferSize = 1024;

// Puts at most 1023 bytes of text and a NUL into the buffer, which must hold kBufferSize bytes.
void CopyCut(const std::string& text, char* buffer) {
  const std::string_view cut = AnsiPrefix(text, kBufferSize - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

}  // namespace

TVK_EXPORT int TVK_STDCALL GetConfig(char* buffer) {
  if (!buffer) return -1;
  try {
    CopyCut(settings::SettingsRecord().ConfigString(), buffer);
    return 0;
  } catch (const std::exception& e) {
    CopyCut(e.what(), buffer);
  } catch (...) {
    CopyCut(std::string(), buffer);
  }
  return -1;
}

TVK_EXPORT int TVK_STDCALL SetConfig(char* buffer) {
  if (!buffer) return -1;
  try {
    // The text is copied out before anything is applied, because the same buffer later takes the
    // failure's text; strnlen stops at 1024 bytes when no NUL comes earlier.
    const std::string failure = settings::ApplyConfigString(std::string(buffer, strnlen(buffer, kBufferSize)));
    if (failure.empty()) return 0;
    CopyCut(failure, buffer);
  } catch (const std::exception& e) {
    CopyCut(e.what(), buffer);
  } catch (...) {
    // An empty text keeps the caller from reading its own settings back as the failure.
    CopyCut(std::string(), buffer);
  }
  return -1;
}

TVK_EXPORT int fnTuvakSettings() { return 42; }
int nTuvakSettings = 0;
