#include "update/library_registration.h"

#include <chrono>
#include <vector>

#include "platform/field_line.h"
#include "platform/paths.h"
#include "platform/process.h"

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

std::optional<RegistryChanges::HiveState> WhatLibraryRegisters(const std::string& path) {
  const std::string folder = platform::ModuleDir(reinterpret_cast<const void*>(&WhatLibraryRegisters));
  if (folder.empty()) return std::nullopt;
  const platform::BoundedRun run = platform::RunProgramBounded(
      folder + "tuvak-reg", {"registration", path}, std::chrono::seconds(kRegistrationSeconds), kOutputKept);
  if (!run.Succeeded()) return std::nullopt;
  return HiveOfLines(run.output);
}

}  // namespace update
