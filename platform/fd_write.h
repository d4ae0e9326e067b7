#pragma once
// Writing a whole buffer to a file descriptor.
#include <cstddef>

namespace platform {

// Writes all `size` bytes, going on after a signal and after a short write.
// False at the first failure, errno telling why (EIO when the file took
// nothing).
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace platform
