#pragma once
// Reading a file that whoever may write the install root may have laid:
// never more than a run itself would write there.
#include <cstddef>
#include <optional>
#include <string>

namespace update {

// The whole content of an open file of at most `limit` bytes, read from its
// start; nothing on a read error, for a larger file (`tooLarge` set), and
// for one that grows while it is read.
std::optional<std::string> ReadAllWithin(int fd, std::size_t limit, bool* tooLarge = nullptr);

}  // namespace update
