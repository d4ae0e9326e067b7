#include "engine/error_report/local_error_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "engine/error_report/error_file_aside.h"
#include "engine/error_report/error_file_moments.h"
#include "support/call_log.h"
#include "support/text_convert.h"
#include "platform/fd_write.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace local_error_file {

namespace {

// A record's line is a few kilobytes; of a longer piece that cannot be kept
// aside the call log takes this much.
constexpr std::size_t kLoggedPieceLimit = 64 * 1024;
// Writes of a record by a process that cannot take the change lock, each after
// the file was taken away or cut under the one before.
constexpr int kUnlockedAttempts = 5;

std::string Narrow(const wchar_t* text) { return WStringToString(text); }

// Under the change lock, before an append: the piece an append cut off
// left at the end of the file (from `begin` to `size`) goes aside and off
// the file, so that the record is not glued to it and sent with its fields
// shifted. "" when done, otherwise why the file could not be cut.
std::string SetTailAside(const std::string& path, int fd, off_t begin, off_t size) {
  // A piece cut between its "\r" and its "\n" is kept without the "\r".
  off_t end = size;
  if (!PieceEnd(fd, begin, size, end)) return std::strerror(errno);
  std::optional<SetAside> aside;
  if (end > begin) {
    aside.emplace(path, [&](int to) { return CopyRange(fd, begin, end, to) && platform::WriteAll(to, "\r\n", 2); });
    if (!aside->done()) {
      // The call log keeps what a record's piece can be.
      const std::size_t length = static_cast<std::size_t>(end - begin);
      std::string piece(std::min(length, kLoggedPieceLimit), '\0');
      if (!platform::ReadAt(fd, piece.data(), piece.size(), begin)) piece.clear();
      if (piece.size() < length)
        piece += Narrow(L"……（共") + std::to_string(length) + Narrow(L"字节，其余未记入）");
      LogError(Narrow(L"客户端错误信息本地文件中的残缺记录无法另存，已从该文件删去：") + aside->path() + " (" +
               aside->failure() + ")" + Narrow(L"，残缺记录：") + piece);
    }
  }
  if (::ftruncate(fd, begin) != 0) {
    const int error = errno;
    if (aside) aside->TakeBack();
    return std::strerror(error);
  }
  return "";
}

// Whether the record `text` that an append just wrote to `fd` (ending at
// the file offset it left) is still in the file of that name. A resend
// takes a file away by renaming it before it reads it to its end, and an
// append under the lock cuts only a piece it saw without its line end: a
// record found in place after its write is never lost.
bool StillInPlace(const std::string& path, int fd, const std::string& text) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0 || !platform::NamesOpenFile(path, fd)) return false;
  const off_t begin = end - static_cast<off_t>(text.size());
  std::string found(text.size(), '\0');
  return begin >= 0 && platform::ReadAt(fd, found.data(), found.size(), begin) && found == text;
}

// Appends without the change lock: another process may be changing the
// file now, so the record only goes at its end, and nothing is cut or
// removed, not even a failed write taken back. When the file was taken
// away or cut under the record, the record is written again.
std::string AppendUnlocked(const std::string& path, AppendTarget target, const std::string& text) {
  for (int attempt = 0; attempt < kUnlockedAttempts; ++attempt) {
    if (attempt > 0) {
      target = OpenForAppend(path, platform::Owners::Any);
      if (!target.file.fd) return OpenFailure(target.file);
    }
    const int fd = target.file.fd.get();
    Reach(Moment::UnlockedWrite);
    if (!platform::WriteAll(fd, text.data(), text.size())) return std::strerror(errno);
    if (StillInPlace(path, fd, text)) return target.file.fd.Close() ? "" : std::strerror(errno);
  }
  return Narrow(L"文件一再被另一进程移走或截断");
}

}  // namespace

std::string Append(const std::string& path, const std::string& line) {
  platform::WritersLock lock = LocksOf(path);
  const platform::LockFile::Hold changing = lock.Take(0, kLockWait);
  // A holder that keeps the file too long is not written around.
  if (!changing && errno == EWOULDBLOCK) return LockFailure(EWOULDBLOCK);

  // The file the HIS processes of every user of the counter share.
  AppendTarget target = OpenForAppend(path, platform::Owners::Any);
  if (!target.file.fd) return OpenFailure(target.file);
  const int fd = target.file.fd.get();
  std::string text = line + "\r\n";
  if (!changing) {
    const std::string failure = AppendUnlocked(path, std::move(target), text);
    if (!failure.empty()) return failure;
    LogError(Narrow(L"客户端错误信息本地文件的修改锁无法使用，记录只追加于文件末尾：") + lock.problem());
    return "";
  }

  struct stat st {};
  off_t end = 0;
  if (::fstat(fd, &st) != 0 || !UnendedTailBegin(fd, st.st_size, kWholePiece, end)) return std::strerror(errno);
  if (st.st_size - end >= kWholePiece) {
    // A line this long never reads as a record: it is ended where it is,
    // in no time, and the resends set it aside a step at a time.
    text = "\r\n" + text;
    end = st.st_size;
  } else if (end < st.st_size) {
    const std::string failure = SetTailAside(path, fd, end, st.st_size);
    if (!failure.empty()) return failure;
  }
  if (!platform::WriteAll(fd, text.data(), text.size())) {
    const int error = errno;
    // Whole or not at all. Should even the cut fail, the half line is set
    // aside at the next append or resend.
    static_cast<void>(::ftruncate(fd, end));
    RemoveIfMadeEmpty(path, target, end);
    return std::strerror(error);
  }
  // The lock file may have been removed or replaced while it was held (by
  // any writer of the data folder), and a resend that took the one at the
  // name then, or held the one before, may have taken the file away under
  // the record. The record is made sure of as an append without the change
  // lock makes sure of it: found in place after its write, it is never lost.
  if (!StillInPlace(path, fd, text)) {
    AppendTarget again = OpenForAppend(path, platform::Owners::Any);
    if (!again.file.fd) return OpenFailure(again.file);
    return AppendUnlocked(path, std::move(again), text);
  }
  return target.file.fd.Close() ? "" : std::strerror(errno);
}

}  // namespace local_error_file
