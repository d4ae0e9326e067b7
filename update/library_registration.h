#pragma once
// What a server library registers in HKEY_CLASSES_ROOT (its classes,
// ProgIDs, type libraries), learned from the library itself without a change
// of the store: the installation's tuvak-reg, beside this library, loads it
// in a process of its own with a store of its own ("tuvak-reg registration",
// bounded in time) and says what its DllRegisterServer wrote there. A repair
// of a cut-off update changes in HKEY_CLASSES_ROOT only what the libraries
// of the two versions register so.
#include <optional>
#include <string>

#include "update/registry_changes.h"

namespace update {

// Longer than a library takes to load and register.
inline constexpr int kRegistrationSeconds = 60;

// The keys and values the library at `path` writes when it is registered by
// that path; nothing when it cannot be learned (it does not load, its
// registration fails, no tuvak-reg beside this library, no answer in time).
std::optional<RegistryChanges::HiveState> WhatLibraryRegisters(const std::string& path);

}  // namespace update
