#include "update/bounded_read.h"

#include <sys/stat.h>

#include "platform/regular_file.h"

namespace update {

std::optional<std::string> ReadAllWithin(int fd, std::size_t limit, bool* tooLarge) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  // One byte more than it holds: a file that grows while it is read is not
  // read further, and reads as nothing.
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::string content(size + 1, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = platform::ReadSomeAt(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > size) return std::nullopt;
  content.resize(got);
  return content;
}

}  // namespace update
