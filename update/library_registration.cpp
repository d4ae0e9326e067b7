#include "update/library_registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/field_line.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/run_leftovers.h"
#include "update/cut_off_point.h"
#include "update/path_writers.h"
#include "update/update_errors.h"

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

RegistrationProbe::RegistrationProbe(std::chrono::milliseconds bound)
    : deadlineMs_(platform::RunClockMs() + static_cast<long long>(bound.count())) {}

std::optional<RegistryChanges::HiveState> RegistrationProbe::WhatLibraryRegisters(const std::string& path) {
  const long long left = deadlineMs_ - platform::RunClockMs();
  if (left <= 0) return std::nullopt;
  const std::string folder = platform::ModuleDir(reinterpret_cast<const void*>(&HiveOfLines));
  if (folder.empty()) return std::nullopt;
  PathWriters writers;
  const WalkedPath library = WalkCountingWriters(path, writers);
  struct stat st {};
  if (!library.object || ::fstat(library.object.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The library loads its neighbours (the makers' kits beside it): whoever
  // could have written one could have written what runs.
  CountFilesIn(library.folder.get(), platform::FolderOf(library.path), writers);
  // So does tuvak-reg, which loads it, and what tuvak-reg loads beside
  // itself.
  const WalkedPath reg = WalkCountingWriters(folder + "tuvak-reg", writers);
  if (!reg.object || ::fstat(reg.object.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  CountFilesIn(reg.folder.get(), platform::FolderOf(reg.path), writers);
  const platform::FileDescriptor program = platform::OpenForReading(reg.object.get());
  if (!program) return std::nullopt;
  // What was counted is what is loaded and run, whatever its path leads to
  // from here on.
  CutOffPoint("registration-checked");
  platform::BoundedRunAs as;
  if (::geteuid() == 0) {
    if (writers.Several()) {
      notRun_[path] = writers.Said();
      return std::nullopt;
    }
    if (const std::optional<uid_t> user = writers.One())
      static_cast<platform::StartAs&>(as) = StartFor(*user, writers.users.at(*user).group, true);
  }
  as.endLeftovers = true;
  as.passed = library.folder.get();
  as.file = program.get();
  const std::string loaded = platform::PathOfDescriptor(platform::kPassedDescriptor) + "/" + library.name;
  const platform::BoundedRun run = platform::RunProgramBounded(
      reg.path, {"registration", loaded}, std::chrono::milliseconds(left), kOutputKept, -1, nullptr, as);
  if (!run.Succeeded()) return std::nullopt;
  return HiveOfLines(run.output);
}

std::string RegistrationProbe::WhyNotRun(const std::vector<std::string>& libraries) const {
  std::string why;
  for (const std::string& library : libraries) {
    const auto found = notRun_.find(library);
    if (found == notRun_.end()) continue;
    for (const std::string& writer : found->second) why += (why.empty() ? "" : Ansi(texts::kWritersJoined)) + writer;
  }
  if (why.empty()) return why;
  return Ansi(texts::kNotRunForWriters) + why + Ansi(texts::kNotRunForWritersEnd);
}

}  // namespace update
