#pragma once
// Failures inside the update client: exceptions carrying one text in code
// page 936, and the layering by which each stage puts its coded text in
// front of the failure it caught.
#include <stdexcept>
#include <string>
#include <string_view>

#include "update/update_texts.h"

namespace update {

// A failure that carries a text (code page 936).
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The service answered a call with a result other than 0; the text is its
// own error text.
class ServiceRefusal : public UpdateError {
 public:
  using UpdateError::UpdateError;
};

[[noreturn]] void Fail(const std::string& ansiText);

// A failure before anything of the installation was changed: an update that
// meets it leaves the installed version as it was.
class UnchangedFailure : public UpdateError {
 public:
  using UpdateError::UpdateError;
};

[[noreturn]] void FailUnchanged(const std::string& ansiText);

// Where a stage puts the remote path of the file it handles.
enum class PathPlacement {
  None,
  // Stage 04: after the text's line break; directly after the third text.
  OneFile,
  // Stage 05: after the text's line break; after a line break with the third text.
  Download,
};

// The text a stage makes of the failure being handled (call inside a catch
// handler): first text, CR LF, [path, CR LF,] inner text for a failure with a
// text; the second text the same way for a bare string; the third text alone
// (with the path as placed) for anything else.
std::string StagedText(const texts::StageTexts& stage, PathPlacement placement = PathPlacement::None,
                       const std::string& remotePath = std::string());

// Runs fn; a failure leaves it as an UpdateError with the stage's text.
template <class F>
decltype(auto) RunStage(const texts::StageTexts& stage, F&& fn, PathPlacement placement = PathPlacement::None,
                        const std::string& remotePath = std::string()) {
  try {
    return fn();
  } catch (...) {
    throw UpdateError(StagedText(stage, placement, remotePath));
  }
}

// Writes text into a caller's buffer of `size` bytes: at most size - 1
// bytes, never half of a double-byte character, always with a NUL.
void CopyToBuffer(const std::string& text, char* buffer, std::size_t size);

}  // namespace update
