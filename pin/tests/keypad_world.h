#pragma once
// A private installation of the PIN-pad library for one test: the library and
// the stand-in kits copied into <world>/kit/bin and <world>/kit, its own
// registry and root, and the pad's and the dialogs' scripts kept in a second
// folder outside the world (they hold the digits the holder "types").
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

namespace pin::testing {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline fs::path BinDir() { return TUVAK_BIN_DIR; }
inline fs::path StandinDir() { return TUVAK_STANDIN_DIR; }

inline void SetSz(const std::string& section, const std::string& name, const std::string& ansi,
                  uint32_t type = platform::registry::kSz) {
  namespace reg = platform::registry;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\" + section, name,
                            reg::Value::String(ansi, type)));
}

// A folder removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "tuvak-pad-XXXXXX").string();
    path_ = mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class PadWorld {
 public:
  PadWorld() {
    fs::create_directories(bin());
    for (const char* kit : {"libHD_LCSSKeyboard.so", "libDC_LCSSKeyboard.so"})
      fs::copy_file(StandinDir() / kit, bin() / kit);
    for (const char* kit :
         {"libMT_LCSSKeyboard.so", "libNoVer_LCSSKeyboard.so", "libNoCancel_LCSSKeyboard.so"})
      fs::copy_file(StandinDir() / kit, kitDir() / kit);
  }
  const fs::path& dir() const { return world_.dir(); }
  fs::path kitDir() const { return world_.dir() / "kit"; }
  fs::path bin() const { return kitDir() / "bin"; }
  fs::path trace() const { return world_.dir() / "pad-trace.txt"; }
  fs::path transcript() const { return world_.dir() / "dialogs.txt"; }
  fs::path logFile() const { return world_.dataFolder() / "TuvakKeypad_loginfo.dat"; }
  fs::path padScript() const { return outside_.path() / "pad.txt"; }
  fs::path dialogScript() const { return outside_.path() / "dialog-script.txt"; }

  // The pad's behaviour; the trace always goes into the world.
  void Pad(const std::string& lines) {
    std::ofstream(padScript()) << lines << "\ntrace=" << trace().string() << "\n";
  }
  void Dialogs(const std::string& lines) { std::ofstream(dialogScript()) << lines; }
  std::string Trace() const { return ReadAll(trace()); }
  std::string Transcript() const { return ReadAll(transcript()); }

  // Whether any file under the world holds `secret`.
  bool WorldHolds(const std::string& secret) const {
    for (const auto& e : fs::recursive_directory_iterator(dir()))
      if (e.is_regular_file() && e.path().extension() != ".so" &&
          ReadAll(e.path()).find(secret) != std::string::npos)
        return true;
    return false;
  }

 private:
  platform::testing::TempWorld world_;
  TempDir outside_;
  platform::testing::ScopedEnv padEnv_{"TUVAK_PINPAD_SCRIPT", padScript().string()};
  platform::testing::ScopedEnv dialogEnv_{"TUVAK_DIALOG_SCRIPT", dialogScript().string()};
  platform::testing::ScopedEnv transcriptEnv_{"TUVAK_DIALOG_TRANSCRIPT", transcript().string()};
};

// A loaded shared library. It stays mapped after the scope: the registry
// layer keeps a cache for the life of the process.
class Loaded {
 public:
  explicit Loaded(const fs::path& path) : h_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    EXPECT_NE(h_, nullptr) << dlerror();
  }
  ~Loaded() {
    if (h_) dlclose(h_);
  }
  template <typename F>
  F Get(const char* name) const {
    void* p = h_ ? dlsym(h_, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

 private:
  void* h_;
};

}  // namespace pin::testing
