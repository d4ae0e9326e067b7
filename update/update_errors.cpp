/*
 * Builds the texts that failures carry and copies them out to callers. A stage's text is put in
 * front of the caught failure's own, so nested stages read from the outermost inwards.
 */
#include "update/update_errors.h"

#include <cstring>
#include <exception>

#include "support/ansi_prefix.h"

namespace update {

void Fail(const std::string& ansiText) { throw UpdateError(ansiText); }

void FailUnchanged(const std::string& ansiText) { throw UnchangedFailure(ansiText); }

std::string StagedText(const texts::StageTexts& stage, PathPlacement placement, const std::string& remotePath) {
  const std::string pathLine = placement == PathPlacement::None ? std::string() : remotePath + "\r\n";
  try {
    // Rethrows the failure in flight to sort it by type; with none being handled, this would end
    // the process.
    throw;
  } catch (const std::exception& e) {
    return Ansi(stage.withText) + "\r\n" + pathLine + e.what();
  } catch (const char* bare) {
    return Ansi(stage.withBare) + "\r\n" + pathLine + (bare ? bare : "");
  } catch (...) {
    switch (placement) {
      case PathPlacement::OneFile:
        return Ansi(stage.other) + remotePath;
      case PathPlacement::Download:
        return Ansi(stage.other) + "\r\n" + remotePath;
      case PathPlacement::None:
        break;
    }
    return Ansi(stage.other);
  }
}

void CopyToBuffer(const std::string& text, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  // One byte is kept for the NUL, so a size of 1 gives the empty text.
  const std::string_view cut = AnsiPrefix(text, size - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

}  // namespace update
