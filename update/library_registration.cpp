#include "update/library_registration.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/field_line.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/run_leftovers.h"

namespace update {

namespace {

namespace reg = platform::registry;

// The registration of a library is a few dozen lines; what the library
// prints besides it is not kept beyond this.
constexpr std::size_t kOutputKept = 256 * 1024;

// The lines tuvak-reg prints, as the keys and values they name; nothing
// when they are not all there (its "end" line counts them).
std::optional<RegistryChanges::HiveState> HiveOfLines(const std::string& output) {
  RegistryChanges::HiveState hive;
  std::size_t lines = 0;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    const std::optional<std::vector<std::string>> fields = platform::FieldsOfLine(output.substr(from, end - from));
    from = end + 1;
    // What the library itself wrote to its output is no line of these.
    if (!fields) continue;
    const std::vector<std::string>& f = *fields;
    if (f[0] == "key" && f.size() == 2) {
      RegistryChanges::KeyIn(hive, f[1]);
    } else if (f[0] == "value" && f.size() == 5) {
      reg::Value value;
      try {
        value.type = static_cast<uint32_t>(std::stoul(f[3]));
      } catch (...) {
        return std::nullopt;
      }
      value.data.assign(f[4].begin(), f[4].end());
      RegistryChanges::PutValue(hive, f[1], f[2], value);
    } else if (f[0] == "end" && f.size() == 2) {
      if (f[1] != std::to_string(lines)) return std::nullopt;
      return hive;
    } else {
      continue;
    }
    ++lines;
  }
  return std::nullopt;
}

}  // namespace

Writers WhoCouldHaveWritten(const std::string& path) {
  Writers writers;
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) {
    writers.several = true;
    return writers;
  }
  const auto add = [&](uid_t user) {
    if (user == 0) return;
    if (writers.user && *writers.user != user) writers.several = true;
    writers.user = user;
  };
  // Each folder from the top, then the file: its owner may change it, and
  // a folder others may write (but for a sticky one, where only an entry's
  // owner moves it) lets them put another file in its place.
  const std::string full(resolved);
  for (std::size_t end = 0; end != std::string::npos;) {
    end = full.find('/', end + 1);
    const std::string step = end == std::string::npos ? full : full.substr(0, end ? end : 1);
    struct stat st {};
    if (::lstat(step.c_str(), &st) != 0) {
      writers.several = true;
      return writers;
    }
    add(st.st_uid);
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))) writers.several = true;
  }
  // "/" itself.
  struct stat top {};
  if (::lstat("/", &top) != 0) {
    writers.several = true;
  } else {
    add(top.st_uid);
  }
  // The library loads its neighbours (the makers' kits beside it): whoever
  // could have written one could have written what runs.
  const std::string folder = full.substr(0, full.rfind('/') ? full.rfind('/') : 1);
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      add(st.st_uid);
      if (st.st_mode & (S_IWGRP | S_IWOTH)) writers.several = true;
    }
    ::closedir(dir);
  } else {
    writers.several = true;
  }
  return writers;
}

RegistrationProbe::RegistrationProbe(std::chrono::milliseconds bound)
    : deadlineMs_(platform::RunClockMs() + static_cast<long long>(bound.count())) {}

std::optional<RegistryChanges::HiveState> RegistrationProbe::WhatLibraryRegisters(const std::string& path) {
  const long long left = deadlineMs_ - platform::RunClockMs();
  if (left <= 0) return std::nullopt;
  const std::string folder = platform::ModuleDir(reinterpret_cast<const void*>(&WhoCouldHaveWritten));
  if (folder.empty()) return std::nullopt;
  platform::BoundedRunAs as;
  as.endLeftovers = true;
  if (::geteuid() == 0) {
    const Writers writers = WhoCouldHaveWritten(path);
    if (writers.several) return std::nullopt;
    if (writers.user) {
      struct passwd entry {};
      struct passwd* found = nullptr;
      std::vector<char> buffer(16384);
      if (::getpwuid_r(*writers.user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
      as.user = std::make_pair(found->pw_uid, found->pw_gid);
    }
  }
  const platform::BoundedRun run = platform::RunProgramBounded(
      folder + "tuvak-reg", {"registration", path}, std::chrono::milliseconds(left), kOutputKept, -1, nullptr, as);
  if (!run.Succeeded()) return std::nullopt;
  return HiveOfLines(run.output);
}

}  // namespace update
