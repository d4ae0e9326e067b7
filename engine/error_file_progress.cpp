#include "engine/error_file_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/fd_write.h"

namespace local_error_file {

namespace {

// The bytes before the offset that its fingerprint covers: the end of the
// last record sent, with its time to the second.
constexpr off_t kFingerprinted = 256;
// The record's length, always the same, so that each write replaces the
// one before whole.
constexpr std::size_t kRecordLength = 80;

// FNV-1a of the bytes before `offset` in the open file `fd`.
bool Fingerprint(int fd, off_t offset, std::uint64_t& print) {
  const off_t from = std::max<off_t>(0, offset - kFingerprinted);
  char bytes[kFingerprinted];
  const std::size_t count = static_cast<std::size_t>(offset - from);
  if (count > 0 && !platform::ReadAt(fd, bytes, count, from)) return false;
  print = 14695981039346656037ULL;
  for (std::size_t i = 0; i < count; ++i) {
    print ^= static_cast<unsigned char>(bytes[i]);
    print *= 1099511628211ULL;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Progress::Progress(std::string path) : path_(std::move(path)) {}

off_t Progress::Of(int fd) const {
  platform::OpenedFile file = platform::OpenRegularFile(path_, O_RDONLY);
  if (!file.fd) return 0;
  char text[kRecordLength + 1] = {};
  if (!platform::ReadAt(file.fd.get(), text, kRecordLength, 0) || text[kRecordLength - 1] != '\n') return 0;
  std::uintmax_t device = 0, inode = 0, recordedPrint = 0;
  std::intmax_t offset = 0;
  int used = 0;
  if (std::sscanf(text, "%" SCNuMAX " %" SCNuMAX " %" SCNdMAX " %" SCNxMAX "%n", &device, &inode, &offset,
                  &recordedPrint, &used) != 4)
    return 0;
  for (std::size_t i = static_cast<std::size_t>(used); i + 1 < kRecordLength; ++i)
    if (text[i] != ' ') return 0;
  struct stat st {};
  std::uint64_t print = 0;
  if (::fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode || offset <= 0 || offset > st.st_size ||
      !Fingerprint(fd, static_cast<off_t>(offset), print) || print != recordedPrint)
    return 0;
  return static_cast<off_t>(offset);
}

bool Progress::Record(int fd, off_t offset) {
  // A progress file removed or replaced meanwhile is made again: what is
  // written to an open file no name leads to is lost.
  struct stat opened {}, named {};
  if (file_ && (::fstat(file_.get(), &opened) != 0 || ::lstat(path_.c_str(), &named) != 0 ||
                !S_ISREG(named.st_mode) || !SameFile(opened, named)))
    file_.Close();
  if (!file_) {
    platform::OpenedFile file = platform::OpenRegularFile(path_, O_RDWR | O_CREAT);
    if (!file.fd) {
      errno = file.notRegular ? EINVAL : file.error;
      return false;
    }
    file_ = std::move(file.fd);
  }
  struct stat st {};
  std::uint64_t print = 0;
  if (::fstat(fd, &st) != 0 || !Fingerprint(fd, offset, print)) return false;
  char text[kRecordLength + 1];
  const int length = std::snprintf(text, sizeof text, "%" PRIuMAX " %" PRIuMAX " %" PRIdMAX " %016" PRIx64,
                                   static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
                                   static_cast<std::intmax_t>(offset), print);
  if (length <= 0 || static_cast<std::size_t>(length) >= kRecordLength) {
    errno = EOVERFLOW;
    return false;
  }
  std::fill(text + length, text + kRecordLength - 1, ' ');
  text[kRecordLength - 1] = '\n';
  for (std::size_t written = 0; written < kRecordLength;) {
    const ssize_t n = ::pwrite(file_.get(), text + written, kRecordLength - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void Progress::Flush() {
  if (file_) static_cast<void>(::fdatasync(file_.get()));
}

void Progress::Remove() {
  file_.Close();
  ::unlink(path_.c_str());
}

}  // namespace local_error_file
