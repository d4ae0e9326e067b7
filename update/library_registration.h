#pragma once
// What a server library registers in HKEY_CLASSES_ROOT (its classes,
// ProgIDs, type libraries), learned from the library itself without a change
// of the store: the installation's tuvak-reg, beside this library, loads it
// in a process of its own with a store of its own ("tuvak-reg registration",
// bounded in time) and says what its DllRegisterServer wrote there. A repair
// of a cut-off update changes in HKEY_CLASSES_ROOT only what the libraries
// of the two versions register so.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "update/registry_changes.h"

namespace update {

// Longer than a library takes to load and register; the bound of all the
// libraries one repair learns the registration of.
inline constexpr int kRegistrationSeconds = 60;

// Learns the registration of libraries within one bound for them all: a
// library that hangs as it loads costs the rest of the bound, not a bound
// of its own each. What a library starts as it loads or registers (a
// process in a session of its own, a double fork, one that clears its
// environment) is ended with its probe. The library is opened once, step
// by step (path_writers.h): who could have written it is told from what
// was opened (the file, the files beside it, every folder and link on the
// way), and tuvak-reg loads that very file, through the open folder that
// holds it. Run by root, the probe has the rights of the one user but root
// who could have written it, or is not run when more than one user could
// have.
class RegistrationProbe {
 public:
  explicit RegistrationProbe(std::chrono::milliseconds bound = std::chrono::seconds(kRegistrationSeconds));

  // The keys and values the library at `path` writes when it is registered
  // (its server named by its resolved path); nothing when it cannot be
  // learned (it does not load, its registration fails, no tuvak-reg beside
  // this library, no answer within what is left of the bound, more than
  // one user could have written it).
  std::optional<RegistryChanges::HiveState> WhatLibraryRegisters(const std::string& path);

  // Why those of `libraries` that more than one user could have written
  // were not run (code page 936: who may write them, and what to do); ""
  // when none was left out so.
  std::string WhyNotRun(const std::vector<std::string>& libraries) const;

 private:
  long long deadlineMs_;  // platform::RunClockMs
  std::map<std::string, std::vector<std::string>> notRun_;  // by path: who may write it, as said
};

// Registers the library at `path` (its DllRegisterServer, which writes its
// classes into the store) in a process of its own, never in this one: the
// installation's tuvak-reg, beside this library, loads it, with the rights
// and the checks of a probe (RegistrationProbe: the very file whose writers
// were counted, through its folder; run by root, as the one user but root
// who could have written it or what it loads, not at all where more than
// one could have), in a session of its own without a terminal and with
// nothing on its standard input, within kRegistrationSeconds. With `file`
// (the library this run placed at `path`, open), the file loaded must be
// that one. "" when it registered; else why not (code page 936).
std::string RegisterInProcessOfItsOwn(const std::string& path, int file);

}  // namespace update
