// Every test program has a Windows root and a registry store of its own: a
// temporary folder made before anything of the program runs and removed
// when the program ends. What its tests write "under C:\" (logs, day files)
// or into the registry lands there, never in the machine's defaults
// (/var/lib/tuvak, /etc/tuvak), under CTest (one program per test) as well
// as by hand. A test that needs a world of its own for its scope still takes
// a TempWorld (scoped_env.h), whose variables stand over these and give
// them back.
//
// GoogleTest's main brings this file into every test program
// (cmake/Tuvak.cmake).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Names the folder; programs that a test starts inherit it and keep the
// world of the test that started them.
constexpr char kWorldVariable[] = "TUVAK_TEST_WORLD";
constexpr char kRootVariable[] = "TUVAK_ROOT";
constexpr char kRegistryVariable[] = "TUVAK_REGISTRY";

class ProgramWorld {
 public:
  ProgramWorld() {
    if (getenv(kWorldVariable)) return;
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    std::string folder = (temp / "tuvak-test-program-XXXXXX").string();
    if (ec || !mkdtemp(folder.data())) {
      // Without a world of its own the program would write into the
      // machine's defaults: it does not run.
      std::fprintf(stderr, "test program: no temporary folder for its Windows root and registry store\n");
      _exit(1);
    }
    folder_ = folder;
    owner_ = getpid();
    setenv(kWorldVariable, folder_.c_str(), 1);
    setenv(kRootVariable, (folder_ + "/root").c_str(), 1);
    setenv(kRegistryVariable, (folder_ + "/registry.json").c_str(), 1);
  }

  ~ProgramWorld() {
    // A child that was forked and not started anew leaves the world to its
    // parent.
    if (folder_.empty() || getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  ProgramWorld(const ProgramWorld&) = delete;
  ProgramWorld& operator=(const ProgramWorld&) = delete;

 private:
  std::string folder_;
  pid_t owner_ = -1;
};

// Made before, and removed after, every other object of the program.
ProgramWorld world __attribute__((init_priority(101)));

}  // namespace
