#include "engine/local_error_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "support/call_log.h"
#include "support/text_convert.h"
#include "platform/fd_write.h"
#include "platform/file_replace.h"
#include "platform/lock_file.h"
#include "platform/regular_file.h"

namespace local_error_file {

namespace {

// The locks of the lock file: one over every change to the file, one over a
// whole resend.
constexpr off_t kChangeLock = 0;
constexpr off_t kResendLock = 1;
// A change takes milliseconds; a holder slower than this is stuck (a
// stopped process, a hung disk).
constexpr std::chrono::seconds kLockWait(10);

std::string Narrow(const wchar_t* text) { return WStringToString(text); }

// Why a file could not be opened, for the call log.
std::string OpenFailure(const platform::OpenedFile& file) {
  return file.notRegular ? Narrow(L"不是普通文件") : std::string(std::strerror(file.error));
}

// Why a lock could not be taken (errno from LockFile::Take).
std::string LockFailure(int error) {
  return error == EWOULDBLOCK ? Narrow(L"另一进程占用该文件过久") : std::string(std::strerror(error));
}

void CannotRewrite(const std::string& path, const std::string& reason) {
  // The file stays whole: what was sent goes again at the next Open.
  LogError(Narrow(L"客户端错误信息本地文件无法改写，已发送的记录下次将重发：") + path + " (" + reason + ")");
}

// One line of the file, or the piece after its last line end.
struct Piece {
  enum class Kind { Record, Damaged, Blank };
  std::size_t begin = 0, end = 0;  // its bytes in the file, line end included
  std::string text;                // without the line end
  Kind kind = Kind::Blank;
};

std::vector<Piece> Pieces(const std::string& content, const RecordTest& isRecord) {
  std::vector<Piece> pieces;
  for (std::size_t begin = 0; begin < content.size();) {
    const std::size_t lineEnd = content.find('\n', begin);
    Piece piece;
    piece.begin = begin;
    piece.end = lineEnd == std::string::npos ? content.size() : lineEnd + 1;
    piece.text = content.substr(begin, (lineEnd == std::string::npos ? content.size() : lineEnd) - begin);
    if (!piece.text.empty() && piece.text.back() == '\r') piece.text.pop_back();
    // A line without its end was cut off while it was written, whatever it
    // holds (its last field may have lost digits).
    if (piece.text.empty())
      piece.kind = Piece::Kind::Blank;
    else if (lineEnd != std::string::npos && isRecord(piece.text))
      piece.kind = Piece::Kind::Record;
    else
      piece.kind = Piece::Kind::Damaged;
    pieces.push_back(std::move(piece));
    begin = pieces.back().end;
  }
  return pieces;
}

// A regular file opened for appending, made when missing.
struct AppendTarget {
  platform::OpenedFile file;
  bool made = false;  // this open made it
};

AppendTarget OpenForAppend(const std::string& path) {
  AppendTarget target;
  for (int attempt = 0; attempt < 2; ++attempt) {
    target.file = platform::OpenRegularFile(path, O_RDWR | O_APPEND);
    if (target.file.fd || target.file.error != ENOENT) return target;
    target.file = platform::OpenRegularFile(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
    target.made = static_cast<bool>(target.file.fd);
    if (target.file.fd || target.file.error != EEXIST) return target;
  }
  return target;
}

// Writes `text` at the end of the file, which was `size` bytes long: whole
// or not at all (cut back on failure). False with errno set.
bool AppendWhole(int fd, off_t size, const std::string& text) {
  if (platform::WriteAll(fd, text.data(), text.size())) return true;
  const int error = errno;
  // Should even the cut fail, the half line is set aside at the next append
  // or resend.
  static_cast<void>(::ftruncate(fd, size));
  errno = error;
  return false;
}

// A file made by an append that took nothing is removed again: a full disk
// leaves no empty file behind.
void RemoveIfMadeEmpty(const std::string& path, const AppendTarget& target, off_t size) {
  if (target.made && size == 0) ::unlink(path.c_str());
}

// Lines moved to the file beside (kDamagedSuffix), flushed to the disk, so
// that they are not lost when the file they came from is changed next.
class SetAside {
 public:
  SetAside(const std::string& path, const std::vector<std::string>& lines) : path_(path + kDamagedSuffix) {
    target_ = OpenForAppend(path_);
    if (!target_.file.fd) {
      failure_ = OpenFailure(target_.file);
      return;
    }
    struct stat st {};
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    if (::fstat(target_.file.fd.get(), &st) != 0) {
      failure_ = std::strerror(errno);
      return;
    }
    size_ = st.st_size;
    if (!AppendWhole(target_.file.fd.get(), size_, text) || ::fsync(target_.file.fd.get()) != 0) {
      failure_ = std::strerror(errno);
      static_cast<void>(::ftruncate(target_.file.fd.get(), size_));
      RemoveIfMadeEmpty(path_, target_, size_);
      return;
    }
    done_ = true;
  }

  bool done() const { return done_; }
  const std::string& failure() const { return failure_; }
  const std::string& path() const { return path_; }

  // Takes the lines out again: their source keeps them, and a copy here
  // would be made again next time.
  void TakeBack() {
    if (!done_) return;
    static_cast<void>(::ftruncate(target_.file.fd.get(), size_));
    RemoveIfMadeEmpty(path_, target_, size_);
    done_ = false;
  }

 private:
  std::string path_;
  AppendTarget target_;
  off_t size_ = 0;
  bool done_ = false;
  std::string failure_;
};

// Reads exactly `count` bytes at `offset`.
bool ReadAt(int fd, char* buffer, std::size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, buffer, count, offset);
    if (n < 0 && errno == EINTR) continue;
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

// The bytes after the last line end of a file `size` bytes long, and where
// they begin (`size` when the file ends with a line end).
bool UnendedTail(int fd, off_t size, off_t& begin, std::string& tail) {
  begin = size;
  tail.clear();
  char buffer[4096];
  while (begin > 0) {
    const off_t from = std::max<off_t>(0, begin - static_cast<off_t>(sizeof buffer));
    const std::size_t count = static_cast<std::size_t>(begin - from);
    if (!ReadAt(fd, buffer, count, from)) return false;
    const char* lineEnd = static_cast<const char*>(::memrchr(buffer, '\n', count));
    const char* after = lineEnd ? lineEnd + 1 : buffer;
    tail.insert(0, after, static_cast<std::size_t>(buffer + count - after));
    begin = from + (after - buffer);
    if (lineEnd) break;
  }
  return true;
}

// Under the change lock (or with none to be had): takes the first records,
// which must be `sent`, out of the file, moves its pieces aside, drops blank
// lines, and removes the file when nothing is left.
void TakeOut(const std::string& path, const std::vector<std::string>& sent, const RecordTest& isRecord,
             bool locked) {
  // Under the lock no replacement of the file runs: whatever one left
  // behind was cut short.
  if (locked) platform::RemoveReplaceLeftovers(path);
  platform::OpenedFile file = platform::OpenRegularFile(path, O_RDONLY);
  if (!file.fd) {
    if (file.error != ENOENT) CannotRewrite(path, OpenFailure(file));
    return;
  }
  struct stat st {};
  std::string content;
  if (::fstat(file.fd.get(), &st) != 0 || !platform::ReadAll(file.fd.get(), content)) {
    CannotRewrite(path, std::strerror(errno));
    return;
  }
  file.fd.Close();
  const std::vector<Piece> pieces = Pieces(content, isRecord);

  // Only appends change the file between a resend's read and this: its
  // records still lead. Anything else (a person's edit) is left alone.
  std::size_t found = 0;
  std::vector<std::string> damaged;
  for (const Piece& piece : pieces) {
    if (piece.kind == Piece::Kind::Record && found < sent.size()) {
      if (piece.text != sent[found]) break;
      ++found;
    } else if (piece.kind == Piece::Kind::Damaged) {
      damaged.push_back(piece.text);
    }
  }
  if (found < sent.size()) {
    CannotRewrite(path, Narrow(L"文件已被另一程序改动"));
    return;
  }

  // A damaged line would arrive without its PSAM, card and trade numbers:
  // it is kept aside for a person to look at.
  std::optional<SetAside> aside;
  if (!damaged.empty()) {
    aside.emplace(path, damaged);
    if (!aside->done())
      LogError(Narrow(L"客户端错误信息本地文件中的残缺记录无法另存，仍留在该文件中：") + aside->path() + " (" +
               aside->failure() + ")");
  }
  const bool setAside = aside && aside->done();

  std::string kept;
  std::size_t skipped = 0;
  for (const Piece& piece : pieces) {
    if (piece.kind == Piece::Kind::Blank) continue;
    if (piece.kind == Piece::Kind::Record && skipped < sent.size()) {
      ++skipped;
      continue;
    }
    if (piece.kind == Piece::Kind::Damaged && setAside) continue;
    kept.append(content, piece.begin, piece.end - piece.begin);
  }
  if (kept == content && !kept.empty()) return;

  bool done = false;
  if (kept.empty()) {
    done = ::unlink(path.c_str()) == 0;
    // The removal stands even when the folder cannot be flushed.
    if (done) platform::SyncFolderOf(path);
  } else {
    done = platform::ReplaceFile(path, kept, st.st_mode & 07777);
  }
  if (!done) {
    const int error = errno;
    if (aside) aside->TakeBack();
    CannotRewrite(path, std::strerror(error));
  }
}

}  // namespace

std::string Append(const std::string& path, const std::string& line) {
  platform::LockFile lock(path + kLockSuffix);
  platform::LockFile::Hold changing = lock.Take(kChangeLock, kLockWait);
  // Without a usable lock file the record still goes in, as it would with
  // one process alone; a holder that keeps the file too long is not
  // written around.
  if (!changing && lock && errno == EWOULDBLOCK) return LockFailure(EWOULDBLOCK);

  AppendTarget target = OpenForAppend(path);
  if (!target.file.fd) return OpenFailure(target.file);
  const int fd = target.file.fd.get();
  struct stat st {};
  off_t end = 0;
  std::string tail;
  if (::fstat(fd, &st) != 0 || !UnendedTail(fd, st.st_size, end, tail)) return std::strerror(errno);
  if (end < st.st_size) {
    // An append cut off by a crash or a power cut: the record must not be
    // glued to that piece and go with its fields shifted.
    if (!tail.empty() && tail.back() == '\r') tail.pop_back();
    std::optional<SetAside> aside;
    if (!tail.empty()) {
      aside.emplace(path, std::vector<std::string>{tail});
      if (!aside->done())
        LogError(Narrow(L"客户端错误信息本地文件中的残缺记录无法另存，已从该文件删去：") + aside->path() + " (" +
                 aside->failure() + ")" + Narrow(L"，残缺记录：") + tail);
    }
    if (::ftruncate(fd, end) != 0) {
      const int error = errno;
      if (aside) aside->TakeBack();
      return std::strerror(error);
    }
  }
  if (!AppendWhole(fd, end, line + "\r\n")) {
    const int error = errno;
    RemoveIfMadeEmpty(path, target, end);
    return std::strerror(error);
  }
  return target.file.fd.Close() ? "" : std::strerror(errno);
}

void SendWaiting(const std::string& path, const RecordTest& isRecord, const Sender& send) {
  struct stat st {};
  // Nothing waits: no lock file is made at every Open.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return;

  platform::LockFile lock(path + kLockSuffix);
  platform::LockFile::Hold resending, changing;
  std::string unlocked;  // why the resend goes without the locks
  if (!lock) {
    unlocked = OpenFailure(lock.opened());
  } else if (!(resending = lock.Take(kResendLock, std::chrono::milliseconds(0)))) {
    // Another process is resending them now.
    if (errno == EWOULDBLOCK) return;
    unlocked = std::strerror(errno);
  } else if (!(changing = lock.Take(kChangeLock, kLockWait))) {
    if (errno == EWOULDBLOCK) {
      LogError(Narrow(L"客户端错误信息本地文件无法读取，未重发：") + path + " (" + LockFailure(EWOULDBLOCK) + ")");
      return;
    }
    unlocked = std::strerror(errno);
  }
  const bool locked = static_cast<bool>(changing);
  // As with one process alone; two at once may then send a record twice.
  if (!locked)
    LogError(Narrow(L"客户端错误信息本地文件无法加锁，不加锁重发：") + path + kLockSuffix + " (" + unlocked + ")");

  std::vector<std::string> records;
  bool anyDamaged = false;
  {
    // Only a regular file is taken: a FIFO would hold Open for good, and a
    // link or a folder under that name is not ours to read or remove.
    const auto cannotRead = [&](const std::string& reason) {
      LogError(Narrow(L"客户端错误信息本地文件无法读取，未重发：") + path + " (" + reason + ")");
    };
    platform::OpenedFile file = platform::OpenRegularFile(path, O_RDONLY);
    if (!file.fd) {
      if (file.error != ENOENT) cannotRead(OpenFailure(file));
      return;
    }
    std::string content;
    if (!platform::ReadAll(file.fd.get(), content)) {
      cannotRead(std::strerror(errno));
      return;
    }
    for (Piece& piece : Pieces(content, isRecord)) {
      if (piece.kind == Piece::Kind::Record) records.push_back(std::move(piece.text));
      anyDamaged = anyDamaged || piece.kind == Piece::Kind::Damaged;
    }
  }
  // Appends go on while the service is asked.
  changing.Release();

  std::size_t sent = 0;
  while (sent < records.size() && send(records[sent])) ++sent;
  if (sent == 0 && !anyDamaged && !records.empty()) return;
  records.resize(sent);

  if (locked) {
    changing = lock.Take(kChangeLock, kLockWait);
    if (!changing) {
      CannotRewrite(path, LockFailure(errno));
      return;
    }
  }
  TakeOut(path, records, isRecord, locked);
}

}  // namespace local_error_file
