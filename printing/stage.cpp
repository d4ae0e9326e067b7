/*
 * Turns failures into std::runtime_error with CP936 text; where stages nest, the outermost stage's
 * text comes first.
 */
#include "printing/stage.h"

#include <exception>

#include "platform/codepage.h"

using platform::Utf8ToAnsi;

namespace printing {

void Fail(std::string_view utf8) { throw std::runtime_error(Utf8ToAnsi(utf8)); }

void FailAnsi(std::string ansi) { throw std::runtime_error(ansi); }

void RethrowStaged(std::string_view stageUtf8, const StageStyle& style) {
  std::string stage = Utf8ToAnsi(stageUtf8);
  try {
    // Throws the exception being handled again so that the handlers below can sort it by type;
    // with none active this would end in std::terminate. DomFailure lands in the last handler.
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(stage + Utf8ToAnsi(style.withText) + e.what());
  } catch (const char* s) {
    throw std::runtime_error(stage + Utf8ToAnsi(style.withBare) + (s ? s : ""));
  } catch (const std::string& s) {
    throw std::runtime_error(stage + Utf8ToAnsi(style.withBare) + s);
  } catch (...) {
    // The preparations' bare form keeps no colon either: only the line break.
    throw std::runtime_error(stage + "\r\n");
  }
}

}  // namespace printing
