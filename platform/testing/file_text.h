#pragma once
// Test helper: what a file holds, whole.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::testing {

// The bytes of the file at `path` ("" when it cannot be read).
inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace platform::testing
