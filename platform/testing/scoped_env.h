#pragma once
// Test helpers: a private temporary folder with its own registry store and
// Windows root, and scoped environment variables.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/testing/held_temp_folder.h"

namespace platform::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// LeakSanitizer off in the programs started while it lives. A component
// library that a program loads and unloads again (created through its ProgID
// alone, or loaded to be registered) leaves its libraries' static state
// behind when it is unmapped, and the leak check counts that as lost and
// ends the program with an exit code of its own.
class NoLeakCheck : public ScopedEnv {
 public:
  NoLeakCheck() : ScopedEnv("ASAN_OPTIONS", Options()) {}

 private:
  static std::string Options() {
    const char* options = getenv("ASAN_OPTIONS");
    return std::string(options ? options : "") + ":detect_leaks=0";
  }
};

// A temporary folder that is removed with everything in it at the end of the
// scope; its registry store is <dir>/registry.json and its Windows root
// <dir>/root. One left by a test that was killed is removed by a later
// test program (held_temp_folder.h).
class TempWorld {
 public:
  TempWorld()
      : folder_("test"),
        dir_(Made(folder_)),
        registry_("TUVAK_REGISTRY", (dir_ / "registry.json").string()),
        root_("TUVAK_ROOT", (dir_ / "root").string()) {}
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path root() const { return dir_ / "root"; }
  // platform::DataFolder() under this root, made when missing.
  std::filesystem::path dataFolder() const {
    const std::filesystem::path folder = root() / "c/TuVak/LCVN.HospSide.Client";
    std::filesystem::create_directories(folder);
    return folder;
  }

 private:
  static std::filesystem::path Made(const HeldTempFolder& folder) {
    // Without a folder of its own the world would be the temporary folder
    // itself, which the destructor would empty: the test program stops.
    if (folder.path().empty()) {
      std::fprintf(stderr, "TempWorld: no temporary folder\n");
      std::abort();
    }
    return folder.path();
  }
  HeldTempFolder folder_;
  std::filesystem::path dir_;
  ScopedEnv registry_;
  ScopedEnv root_;
};

}  // namespace platform::testing
