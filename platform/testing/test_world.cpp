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
#include <string>

#include "platform/testing/held_temp_folder.h"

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
    // Held while the program runs: one that a killed program left behind is
    // removed by the next test program (held_temp_folder.h).
    folder_ = new platform::testing::HeldTempFolder("test-program");
    if (folder_->path().empty()) {
      // Without a world of its own the program would write into the
      // machine's defaults: it does not run.
      std::fprintf(stderr, "test program: no temporary folder for its Windows root and registry store\n");
      _exit(1);
    }
    owner_ = getpid();
    const std::string folder = folder_->path().string();
    setenv(kWorldVariable, folder.c_str(), 1);
    setenv(kRootVariable, (folder + "/root").c_str(), 1);
    setenv(kRegistryVariable, (folder + "/registry.json").c_str(), 1);
  }

  ~ProgramWorld() {
    // A child that was forked and not started anew leaves the world, and its
    // lock, to its parent.
    if (!folder_ || getpid() != owner_) return;
    delete folder_;
  }

  ProgramWorld(const ProgramWorld&) = delete;
  ProgramWorld& operator=(const ProgramWorld&) = delete;

 private:
  platform::testing::HeldTempFolder* folder_ = nullptr;
  pid_t owner_ = -1;
};

// Made before, and removed after, every other object of the program.
ProgramWorld world __attribute__((init_priority(101)));

}  // namespace
