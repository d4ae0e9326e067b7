#pragma once
// What a server library registers in HKEY_CLASSES_ROOT (its classes,
// ProgIDs, type libraries), learned from the library itself without a change
// of the store: the installation's tuvak-reg, beside this library, loads it
// in a process of its own with a store of its own ("tuvak-reg registration",
// bounded in time) and says what its DllRegisterServer wrote there. A repair
// of a cut-off update changes in HKEY_CLASSES_ROOT only what the libraries
// of the two versions register so.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "update/registry_changes.h"

namespace update {

// Longer than a library takes to load and register; the bound of all the
// libraries one repair learns the registration of.
inline constexpr int kRegistrationSeconds = 60;

// Learns the registration of libraries within one bound for them all: a
// library that hangs as it loads costs the rest of the bound, not a bound
// of its own each. What a library starts as it loads or registers (a
// process in a session of its own, a double fork) is ended with its probe.
// Run by root, the probe has the rights of whoever could have written the
// library (the owner, not root, of the file, of a file beside it or of a
// folder on its path), or is not run when more than one user could have.
class RegistrationProbe {
 public:
  explicit RegistrationProbe(std::chrono::milliseconds bound = std::chrono::seconds(kRegistrationSeconds));

  // The keys and values the library at `path` writes when it is registered
  // by that path; nothing when it cannot be learned (it does not load, its
  // registration fails, no tuvak-reg beside this library, no answer within
  // what is left of the bound, more than one user could have written it).
  std::optional<RegistryChanges::HiveState> WhatLibraryRegisters(const std::string& path);

 private:
  long long deadlineMs_;  // platform::RunClockMs
};

// Who could have written the library at `path` (resolved), or a file
// beside it that it loads: nobody but root (nothing), one user, or more
// (`several`).
struct Writers {
  std::optional<uid_t> user;
  bool several = false;
};
Writers WhoCouldHaveWritten(const std::string& path);

}  // namespace update
