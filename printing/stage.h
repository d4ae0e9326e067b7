#pragma once
// Failures of the printing library: exceptions that carry one narrow text in
// code page 936, and the stage wrappers that put their own text in front of
// whatever fails inside them.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace printing {

// A failed document call that has no text of its own (a missing node where
// one is required); stage wrappers turn it into their bare stage text.
struct DomFailure {};

// Source literals are UTF-8; messages travel in code page 936
// (platform::Utf8ToAnsi).

// A failure at the printer itself (none found, not reachable, refusing the
// page or the job): the system's own text, and the printer it was (empty
// when none was found), so that the entry can name the printer and the
// settings file that chose it after that text.
class PrinterFailure : public std::runtime_error {
 public:
  PrinterFailure(const std::string& ansi, std::wstring printer)
      : std::runtime_error(ansi), printer_(std::move(printer)) {}
  const std::wstring& printer() const { return printer_; }

 private:
  std::wstring printer_;
};

// Throws std::runtime_error with the CP936 form of a UTF-8 text.
[[noreturn]] void Fail(std::string_view utf8);
// Throws std::runtime_error with a text that is already CP936.
[[noreturn]] void FailAnsi(std::string ansi);

// How a stage joins its text with an inner failure.
struct StageStyle {
  std::string_view withText;  // after an exception that carries a text
  std::string_view withBare;  // after a bare narrow string
};
// Print passes and table routines.
inline constexpr StageStyle kPassStage{":\r\n", "\r\n"};
// The entry's stages and the paper-size step.
inline constexpr StageStyle kEntryStage{":\r\n", ":\r\n"};
// The fee-table preparations use a full-width colon.
inline constexpr StageStyle kPrepareStage{"：\r\n", "：\r\n"};

// Rethrows the failure being handled as a std::runtime_error carrying
// stage + separator + inner text. Must be called inside a catch handler.
[[noreturn]] void RethrowStaged(std::string_view stageUtf8, const StageStyle& style);

template <class F>
decltype(auto) RunStage(std::string_view stageUtf8, const StageStyle& style, F&& fn) {
  try {
    return fn();
  } catch (...) {
    RethrowStaged(stageUtf8, style);
  }
}

}  // namespace printing
