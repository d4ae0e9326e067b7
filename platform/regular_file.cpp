/*
 * Opens files by name, keeps a descriptor only when fstat finds a regular file behind it, and
 * reads through descriptors from then on. Both open functions end in Opened, which judges the
 * opened descriptor and not the name, so a rename in between cannot change the answer.
 * ReadAllWithin and ReadAt go through ReadSomeAt, which uses pread and leaves the shared offset
 * alone, while ReadAll advances it.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileDescriptor::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  // Cleared before the close, so that the destructor cannot close the same number again after it
  // has been given to another file.
  fd_ = -1;
  // Linux releases the descriptor even when close fails; it is never retried.
  return ::close(fd) == 0;
}

namespace {

OpenedFile Opened(int folder, const std::string& name, int flags, mode_t mode) {
  OpenedFile opened;
  // Never made the controlling terminal of the process, should the name
  // hold a terminal.
  FileDescriptor fd(::openat(folder, name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) {
    opened.error = errno;
    // A link (O_NOFOLLOW), a folder opened for writing, a FIFO without a
    // reader or a socket opened for writing.
    opened.notRegular = opened.error == ELOOP || opened.error == EISDIR || opened.error == ENXIO;
    return opened;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    opened.error = errno;
    return opened;
  }
  // A folder or a FIFO opened for reading opens without error, so only this check turns it away;
  // fd closes it on return.
  if (!S_ISREG(st.st_mode)) {
    opened.notRegular = true;
    opened.error = EINVAL;
    return opened;
  }
  opened.fd = std::move(fd);
  return opened;
}

}  // namespace

OpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode, Links links) {
  // O_NOFOLLOW covers only the last name of the path; links among its folders are still followed.
  return Opened(AT_FDCWD, path, flags | (links == Links::Refused ? O_NOFOLLOW : 0), mode);
}

OpenedFile OpenRegularFileAt(int folder, const std::string& name, int flags, mode_t mode) {
  return Opened(folder, name, flags | O_NOFOLLOW, mode);
}

// Appends to what content already holds, and on an error leaves there the pieces read so far.
bool ReadAll(int fd, std::string& content) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ReadAllWithin(int fd, std::size_t limit, bool* tooLarge, off_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (size) *size = st.st_size;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) {
    if (tooLarge) *tooLarge = true;
    errno = EFBIG;
    return std::nullopt;
  }
  // One byte more than it holds: a file that grows while it is read is not
  // read further, and reads as nothing.
  const std::size_t told = static_cast<std::size_t>(st.st_size);
  // With 10 bytes told, the buffer holds 11: getting 11 means the file grew and fails with EFBIG,
  // while a file cut to 6 meanwhile returns those 6.
  std::string content(told + 1, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ReadSomeAt(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > told) {
    errno = EFBIG;
    return std::nullopt;
  }
  content.resize(got);
  return content;
}

bool NamesRegularFile(const std::string& path, const struct stat& st) {
  struct stat named {};
  // Device and inode together identify the file, so another hard link to it passes too.
  return ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == st.st_dev &&
         named.st_ino == st.st_ino;
}

bool NamesOpenFile(const std::string& path, int fd) {
  struct stat opened {};
  return fd >= 0 && ::fstat(fd, &opened) == 0 && NamesRegularFile(path, opened);
}

ssize_t ReadSomeAt(int fd, char* buffer, std::size_t count, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, count, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool ReadAt(int fd, char* buffer, std::size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t n = ReadSomeAt(fd, buffer, count, offset);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    buffer += n;
    count -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

std::string PathOfDescriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

FileDescriptor OpenForReading(int fd) {
  // The /proc entry is itself a link, so O_NOFOLLOW would make this fail. Unlike a dup, the new
  // descriptor has its own offset.
  return FileDescriptor(::open(PathOfDescriptor(fd).c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace platform
