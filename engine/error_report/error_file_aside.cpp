/*
 * Moves pieces of the error record file that cannot be records into a second file beside it, and
 * supplies the small file steps this rests on. A set-aside runs in a fixed order: open the target,
 * note its size, look for bytes an earlier attempt left, let the caller record the offset, then
 * write and flush. The size noted at the start is what a failure or a later take-back cuts the
 * file back to, so the change lock has to be held throughout.
 */
#include "engine/error_report/error_file_aside.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/error_report/error_file_moments.h"
#include "engine/error_report/local_error_file.h"
#include "support/text_convert.h"
#include "platform/fd_write.h"
#include "platform/paths.h"

namespace local_error_file {

std::string OpenFailure(const platform::OpenedFile& file) {
  if (file.notRegular) return WStringToString(L"不是普通文件");
  switch (file.foreign) {
    case platform::OpenedFile::Foreign::Linked: return WStringToString(L"该文件另有链接，不予使用");
    case platform::OpenedFile::Foreign::OthersOwn: return WStringToString(L"该文件属于另一用户，不予使用");
    case platform::OpenedFile::Foreign::No: break;
  }
  return std::strerror(file.error);
}

std::string LockFailure(int error) {
  return error == EWOULDBLOCK ? WStringToString(L"另一进程占用该文件过久") : std::string(std::strerror(error));
}

platform::WritersLock LocksOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return platform::WritersLock(platform::SharedFolder::Open(platform::FolderOf(path), false), name + kLockSuffix,
                               platform::WritersLock::Earlier::FolderLock);
}

AppendTarget OpenForAppend(const std::string& path, platform::Owners owners) {
  AppendTarget target;
  // O_APPEND puts each write at the end of the file, and O_RDWR lets a set-aside read back what is
  // already there.
  target.file = platform::OpenSharedFile(path, O_RDWR | O_APPEND | O_CREAT, owners);
  target.made = target.file.made;
  return target;
}

void RemoveIfMadeEmpty(const std::string& path, const AppendTarget& target, off_t size) {
  // The size is the one before this append: a file that already held bytes by then stays, even if
  // this open made it.
  if (target.made && size == 0) ::unlink(path.c_str());
}

bool CopyRange(int from, off_t begin, off_t end, int to) {
  std::vector<char> buffer(kChunk);
  while (begin < end) {
    // A range of 150000 bytes goes as 65536, 65536 and 18928.
    const std::size_t count = static_cast<std::size_t>(std::min<off_t>(end - begin, static_cast<off_t>(kChunk)));
    if (!platform::ReadAt(from, buffer.data(), count, begin) || !platform::WriteAll(to, buffer.data(), count))
      return false;
    begin += static_cast<off_t>(count);
    Reach(Moment::ChunkCopied);
  }
  return true;
}

namespace {

// How many of the `length` bytes of `pieces` the file `to`, `size` bytes
// long, holds from `at` on: all of them, or as many as it holds up to its
// end; 0 when any of those bytes differs. False (errno set) when either
// cannot be read.
bool FoundAt(int pieces, off_t length, int to, off_t at, off_t size, off_t& found) {
  found = 0;
  if (at < 0 || at > size) return true;
  // With 100 bytes of pieces, an offset of 1000 and a file of 1040 bytes, 40 are compared. At an
  // offset equal to the size nothing is compared and found stays 0.
  const off_t overlap = std::min(length, size - at);
  std::vector<char> ours(kChunk), theirs(kChunk);
  for (off_t done = 0; done < overlap;) {
    const std::size_t count = static_cast<std::size_t>(std::min<off_t>(overlap - done, static_cast<off_t>(kChunk)));
    if (!platform::ReadAt(pieces, ours.data(), count, done) || !platform::ReadAt(to, theirs.data(), count, at + done))
      return false;
    if (std::memcmp(ours.data(), theirs.data(), count) != 0) return true;
    done += static_cast<off_t>(count);
  }
  found = overlap;
  return true;
}

}  // namespace

SetAside::SetAside(const std::string& path, const std::function<bool(int fd)>& write, off_t earlier,
                   const std::function<std::string(off_t at)>& before)
    : path_(path + kDamagedSuffix) {
  // The resends' and appends' own: another user's is not written.
  target_ = OpenForAppend(path_, platform::Owners::FolderOrSelf);
  if (!target_.file.fd) {
    failure_ = OpenFailure(target_.file);
    return;
  }
  const int fd = target_.file.fd.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failure_ = std::strerror(errno);
    return;
  }
  size_ = st.st_size;
  // Where an earlier set-aside of these pieces may have left them, they
  // are held apart first, to be compared with what is there.
  std::function<bool(int)> rest = write;
  platform::FileDescriptor pieces;
  off_t found = 0;
  // The default of -1, or an offset beyond the end of the file, skips the comparison, and the
  // pieces are written directly.
  if (earlier >= 0 && earlier <= size_) {
    pieces = platform::FileDescriptor(::memfd_create("pieces", MFD_CLOEXEC));
    struct stat held {};
    if (!pieces || !write(pieces.get()) || ::fstat(pieces.get(), &held) != 0 ||
        !FoundAt(pieces.get(), held.st_size, fd, earlier, size_, found)) {
      failure_ = std::strerror(errno);
      RemoveIfMadeEmpty(path_, target_, size_);
      return;
    }
    const off_t length = held.st_size;
    // A partial match runs up to the end of the file, so appending from found on completes the
    // pieces without a gap. The descriptor is captured by reference, so this must not outlive the
    // constructor.
    rest = [&pieces, found, length](int to) { return CopyRange(pieces.get(), found, length, to); };
  }
  if (before) {
    // The offset passed is where the whole set begins, not where the remainder goes: with 40 bytes
    // found at 1000 it is 1000, with none found it is the present end.
    failure_ = before(found > 0 ? earlier : size_);
    if (!failure_.empty()) {
      RemoveIfMadeEmpty(path_, target_, size_);
      return;
    }
  }
  if (!rest(fd) || ::fsync(fd) != 0) {
    // The reason is read from errno first, as the calls below may change it.
    failure_ = std::strerror(errno);
    static_cast<void>(::ftruncate(fd, size_));
    RemoveIfMadeEmpty(path_, target_, size_);
    return;
  }
  done_ = true;
}

void SetAside::TakeBack() {
  if (!done_) return;
  // Only bytes added by this object go; those found from an earlier attempt lie before size_ and
  // stay.
  static_cast<void>(::ftruncate(target_.file.fd.get(), size_));
  RemoveIfMadeEmpty(path_, target_, size_);
  done_ = false;
}

bool UnendedTailBegin(int fd, off_t size, off_t within, off_t& begin) {
  std::vector<char> buffer(kChunk);
  const off_t lowest = std::max<off_t>(0, size - within);
  for (begin = size; begin > lowest;) {
    // With a size of 200000 and a limit of 100000, this reads from 134464 first, then from 100000.
    // A line end at 150000 gives 150001.
    const off_t from = std::max<off_t>(lowest, begin - static_cast<off_t>(kChunk));
    const std::size_t count = static_cast<std::size_t>(begin - from);
    if (!platform::ReadAt(fd, buffer.data(), count, from)) return false;
    if (const void* lineEnd = ::memrchr(buffer.data(), '\n', count)) {
      begin = from + (static_cast<const char*>(lineEnd) - buffer.data()) + 1;
      return true;
    }
    begin = from;
  }
  return true;
}

bool PieceEnd(int fd, off_t begin, off_t size, off_t& end) {
  end = size;
  if (size <= begin) return true;
  char last = 0;
  if (!platform::ReadAt(fd, &last, 1, size - 1)) return false;
  // Only one "\r" is dropped; a piece of just that byte becomes empty, with end equal to begin.
  if (last == '\r') end = size - 1;
  return true;
}

}  // namespace local_error_file
