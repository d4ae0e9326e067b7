#include "update/library_registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/field_line.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/run_leftovers.h"
#include "update/cut_off_point.h"
#include "platform/path_writers.h"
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

namespace {

// What the installation's tuvak-reg made of a library.
struct ToolRun {
  bool ran = false;                  // it was started
  int error = 0;                     // why it was not (errno), where known
  std::vector<std::string> writers;  // not started: more than one user could have written what it loads
  std::string loaded;                // the name it loaded the library by
  platform::BoundedRun run;
};

// The installation's tuvak-reg (beside this library) run with `command` on
// the library at `path`, within `left`. The library is opened once, step by
// step: who could have written it is told from what was opened (the file,
// the files beside it, every folder and link on the way, and the same of
// tuvak-reg), and tuvak-reg loads that very file, through the open folder
// that holds it; with `file` (open on the library), that must be the file
// opened (ESTALE). It runs the one way another user's program runs (a
// session of its own without a terminal, nothing on its standard input, its
// output read with a bound); run by root, with the rights of the one user
// but root who could have written what it loads, or not at all where more
// than one user could have. `checked`: the cut-off point between the look
// and the load, or null.
ToolRun RunRegistrationTool(const char* command, const std::string& path, int file, long long left,
                            const char* checked) {
  ToolRun tool;
  const std::string folder = platform::ModuleDir(reinterpret_cast<const void*>(&HiveOfLines));
  if (folder.empty()) {
    tool.error = ENOENT;
    return tool;
  }
  platform::PathWriters writers;
  const platform::CountedPath library = platform::WalkCountingWriters(path, writers);
  struct stat st {}, placed {};
  if (!library.object || ::fstat(library.object.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    tool.error = library.missing ? ENOENT : EACCES;
    return tool;
  }
  if (file >= 0 && (::fstat(file, &placed) != 0 || placed.st_dev != st.st_dev || placed.st_ino != st.st_ino)) {
    tool.error = ESTALE;
    return tool;
  }
  // The library loads its neighbours (the makers' kits beside it): whoever
  // could have written one could have written what runs.
  platform::CountFilesIn(library.folder.get(), platform::FolderOf(library.path), writers);
  // So does tuvak-reg, which loads it, and what tuvak-reg loads beside
  // itself.
  const platform::CountedPath reg = platform::WalkCountingWriters(folder + "tuvak-reg", writers);
  if (!reg.object || ::fstat(reg.object.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    tool.error = ENOENT;
    return tool;
  }
  platform::CountFilesIn(reg.folder.get(), platform::FolderOf(reg.path), writers);
  const platform::FileDescriptor program = platform::OpenForReading(reg.object.get());
  if (!program) {
    tool.error = errno;
    return tool;
  }
  // What was counted is what is loaded and run, whatever its path leads to
  // from here on.
  if (checked) CutOffPoint(checked);
  platform::BoundedRunAs as;
  if (::geteuid() == 0) {
    if (writers.Several()) {
      tool.writers = writers.Said();
      return tool;
    }
    if (const std::optional<uid_t> user = writers.One())
      static_cast<platform::StartAs&>(as) = platform::StartFor(*user, writers.users.at(*user).group, true);
  }
  as.endLeftovers = true;
  as.passed = library.folder.get();
  as.file = program.get();
  tool.loaded = platform::PathOfDescriptor(platform::kPassedDescriptor) + "/" + library.name;
  tool.run = platform::RunProgramBounded(reg.path, {command, tool.loaded}, std::chrono::milliseconds(left),
                                         kOutputKept, -1, nullptr, as);
  tool.ran = tool.run.started;
  tool.error = tool.run.error;
  return tool;
}

}  // namespace

std::optional<RegistryChanges::HiveState> RegistrationProbe::WhatLibraryRegisters(const std::string& path) {
  const long long left = deadlineMs_ - platform::RunClockMs();
  if (left <= 0) return std::nullopt;
  const ToolRun tool = RunRegistrationTool("registration", path, -1, left, "registration-checked");
  if (!tool.writers.empty()) notRun_[path] = tool.writers;
  if (!tool.ran || !tool.run.Succeeded()) return std::nullopt;
  return HiveOfLines(tool.run.output);
}

std::string RegisterInProcessOfItsOwn(const std::string& path, int file) {
  const ToolRun tool =
      RunRegistrationTool("register", path, file, static_cast<long long>(kRegistrationSeconds) * 1000, nullptr);
  if (!tool.writers.empty()) {
    std::string why;
    for (const std::string& writer : tool.writers) why += (why.empty() ? "" : Ansi(texts::kWritersJoined)) + writer;
    return Ansi(texts::kNotRunForWriters) + why + Ansi(texts::kNotRunForWritersEnd);
  }
  if (!tool.ran) return std::strerror(tool.error ? tool.error : ENOENT);
  if (tool.run.Succeeded()) return std::string();
  // Why, as tuvak-reg said it last (its own name and its words around the
  // reason left out), the library named by its path.
  std::string said = tool.run.output;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  said.erase(0, said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
  static constexpr char kOwnName[] = "tuvak-reg: ";
  if (said.rfind(kOwnName, 0) == 0) said.erase(0, sizeof kOwnName - 1);
  const std::string cannotLoad = "cannot load " + tool.loaded + ": ";
  static constexpr char kNotWritten[] = " not written: ";
  if (said.rfind(cannotLoad, 0) == 0)
    said.erase(0, cannotLoad.size());
  else if (const std::size_t at = said.find(kNotWritten); at != std::string::npos)
    said.erase(0, at + sizeof kNotWritten - 1);
  for (std::size_t at = 0; !tool.loaded.empty() && (at = said.find(tool.loaded, at)) != std::string::npos;
       at += path.size())
    said.replace(at, tool.loaded.size(), path);
  if (tool.run.timedOut) return Ansi(texts::kRanLongerThan) + std::to_string(kRegistrationSeconds);
  if (said.empty() && tool.run.exitCode) return Ansi(texts::kExitStatus) + std::to_string(*tool.run.exitCode);
  if (said.empty()) return Ansi(texts::kEndedBySignal) + std::to_string(tool.run.signal);
  return said;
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
