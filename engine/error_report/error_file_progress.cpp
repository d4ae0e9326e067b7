#include "engine/error_report/error_file_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/error_report/error_file_aside.h"
#include "platform/fd_write.h"
#include "platform/shared_folder.h"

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

// The progress file opened as a resend may use it (shared_folder.h).
platform::OpenedFile OpenProgress(const std::string& path, int flags) {
  return platform::OpenSharedFile(path, flags, platform::Owners::FolderOrSelf);
}

// A progress file there that a resend may not use: another user's, one
// this process may not open, one another name leads to, not a plain file.
bool Unusable(const platform::OpenedFile& file) {
  return file.foreign != platform::OpenedFile::Foreign::No || file.notRegular || file.error == EACCES ||
         file.error == EPERM;
}

}  // namespace

Progress::Progress(std::string path) : path_(std::move(path)) {}

Progress::Point Progress::Of(int fd) const {
  platform::OpenedFile file = OpenProgress(path_, O_RDONLY);
  if (!file.fd) return {};
  char text[kRecordLength + 1] = {};
  if (!platform::ReadAt(file.fd.get(), text, kRecordLength, 0) || text[kRecordLength - 1] != '\n') return {};
  std::uintmax_t device = 0, inode = 0, recordedPrint = 0;
  std::intmax_t offset = 0;
  int used = 0;
  if (std::sscanf(text, "%" SCNuMAX " %" SCNuMAX " %" SCNdMAX " %" SCNxMAX "%n", &device, &inode, &offset,
                  &recordedPrint, &used) != 4)
    return {};
  // Within a piece: " p" after the fingerprint (earlier versions recorded
  // only offsets at line ends, without it); then pieces on their way aside:
  // " a" and where.
  std::size_t i = static_cast<std::size_t>(used);
  const bool inPiece = text[i] == ' ' && text[i + 1] == 'p';
  if (inPiece) i += 2;
  std::intmax_t asideAt = -1;
  if (text[i] == ' ' && text[i + 1] == 'a') {
    int more = 0;
    if (std::sscanf(text + i + 2, "%" SCNdMAX "%n", &asideAt, &more) != 1 || asideAt < 0 ||
        !std::isdigit(static_cast<unsigned char>(text[i + 2])))
      return {};
    i += 2 + static_cast<std::size_t>(more);
  }
  for (; i + 1 < kRecordLength; ++i)
    if (text[i] != ' ') return {};
  // The start tells nothing, but where pieces from it went.
  const bool tells = offset > 0 || (offset == 0 && asideAt >= 0);
  struct stat st {};
  std::uint64_t print = 0;
  if (::fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode || !tells || offset > st.st_size ||
      !Fingerprint(fd, static_cast<off_t>(offset), print) || print != recordedPrint)
    return {};
  return {static_cast<off_t>(offset), inPiece, static_cast<off_t>(asideAt)};
}

bool Progress::Record(int fd, Point point) {
  failure_.clear();
  // A progress file removed or replaced meanwhile is made again: what is
  // written to an open file no name leads to is lost.
  if (file_ && !platform::NamesOpenFile(path_, file_.get())) file_.Close();
  bool made = false;
  if (!file_) {
    platform::OpenedFile file = OpenProgress(path_, O_RDWR | O_CREAT);
    // One a resend may not use (another user's, one it may not write,
    // linked elsewhere, a link, a folder) tells nothing it may trust: where
    // this process may remove it, it goes (a folder that holds anything is
    // moved aside), and the resend goes on with a file of its own.
    if (!file.fd && Unusable(file) && platform::ClearSharedNameWherePermitted(path_))
      file = OpenProgress(path_, O_RDWR | O_CREAT);
    if (!file.fd) {
      failure_ = OpenFailure(file);
      return false;
    }
    file_ = std::move(file.fd);
    made = file.made;
  }
  struct stat st {};
  std::uint64_t print = 0;
  char text[kRecordLength + 1];
  int length = -1;
  const std::string aside = point.asideAt >= 0 ? " a" + std::to_string(point.asideAt) : std::string();
  if (::fstat(fd, &st) == 0 && Fingerprint(fd, point.offset, print))
    length = std::snprintf(text, sizeof text, "%" PRIuMAX " %" PRIuMAX " %" PRIdMAX " %016" PRIx64 "%s%s",
                           static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
                           static_cast<std::intmax_t>(point.offset), print, point.inPiece ? " p" : "",
                           aside.c_str());
  else
    failure_ = std::strerror(errno);
  if (failure_.empty() && (length < 0 || static_cast<std::size_t>(length) >= kRecordLength))
    failure_ = std::strerror(EOVERFLOW);
  if (failure_.empty()) {
    std::fill(text + length, text + kRecordLength - 1, ' ');
    text[kRecordLength - 1] = '\n';
    for (std::size_t written = 0; written < kRecordLength && failure_.empty();) {
      const ssize_t n = ::pwrite(file_.get(), text + written, kRecordLength - written, static_cast<off_t>(written));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        failure_ = std::strerror(n == 0 ? EIO : errno);
      else
        written += static_cast<std::size_t>(n);
    }
  }
  if (failure_.empty()) return true;
  // A file made only to hold what could not be written tells nothing.
  if (made) Remove();
  return false;
}

void Progress::Flush() {
  if (file_) static_cast<void>(::fdatasync(file_.get()));
}

void Progress::Remove() {
  if (!file_) {
    platform::OpenedFile file = OpenProgress(path_, O_RDONLY);
    if (!file.fd && Unusable(file)) {
      platform::ClearSharedNameWherePermitted(path_);
      return;
    }
    file_ = std::move(file.fd);
  }
  if (file_ && platform::NamesOpenFile(path_, file_.get())) ::unlink(path_.c_str());
  file_.Close();
}

}  // namespace local_error_file
