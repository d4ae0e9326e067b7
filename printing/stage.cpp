#include "printing/stage.h"

#include <exception>

#include "platform/codepage.h"

namespace printing {

std::string Ansi(std::string_view utf8) {
  return platform::WideToNarrow(platform::Utf8ToWide(utf8));
}

std::string Ansi(std::wstring_view wide) { return platform::WideToNarrow(wide); }

void Fail(std::string_view utf8) { throw std::runtime_error(Ansi(utf8)); }

void FailAnsi(std::string ansi) { throw std::runtime_error(ansi); }

void RethrowStaged(std::string_view stageUtf8, const StageStyle& style) {
  std::string stage = Ansi(stageUtf8);
  try {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(stage + Ansi(style.withText) + e.what());
  } catch (const char* s) {
    throw std::runtime_error(stage + Ansi(style.withBare) + (s ? s : ""));
  } catch (const std::string& s) {
    throw std::runtime_error(stage + Ansi(style.withBare) + s);
  } catch (...) {
    // The preparations' bare form keeps no colon either: only the line break.
    throw std::runtime_error(stage + "\r\n");
  }
}

}  // namespace printing
