#pragma once
// A host program may switch the process to a locale whose decimal point is a
// comma. While this lives the process runs in such a locale (de_DE), made
// into a folder of the test's own with localedef; active() is false where
// none could be made, and the test then skips.
#include <clocale>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "platform/testing/scoped_env.h"

namespace platform::testing {

class CommaDecimalLocale {
 public:
  explicit CommaDecimalLocale(const std::filesystem::path& folder)
      : dir_((folder / "locales").string()), locpath_("LOCPATH", (std::filesystem::create_directories(dir_), dir_)) {
    platform::StartProgram("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", dir_ + "/de_DE.UTF-8"}, true);
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaDecimalLocale() { std::setlocale(LC_ALL, "C"); }
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::string dir_;
  ScopedEnv locpath_;
  bool active_ = false;
};

}  // namespace platform::testing
