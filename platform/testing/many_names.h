#pragma once
// Test helper: a folder that holds very many names, as its owner may lay
// them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace platform::testing {

// Lays `count` names in `folder` ("many-", a number of twenty digits and
// "x" up to 240 characters: a listing that kept them would hold a quarter
// of a KiB for each), hard links to a few empty files, which makes them
// quickly. Whether all were laid.
inline bool LayManyNames(const std::filesystem::path& folder, int count) {
  // Fewer links to a file than any file system allows.
  constexpr int kLinksToAFile = 60000;
  const std::string filler(215, 'x');
  char number[32];
  std::string file;
  for (int i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "many-%020d", i);
    const std::string path = (folder / (number + filler)).string();
    if (i % kLinksToAFile == 0) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      ::close(fd);
      file = path;
    } else if (::link(file.c_str(), path.c_str()) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::testing
