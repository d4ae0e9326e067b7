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
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace local_error_file {

namespace {

// The resend lock of the lock file: the byte earlier versions held for a
// whole resend, so that their resends and these still exclude each other.
constexpr off_t kResendLock = 1;
// A change takes milliseconds; a holder slower than this is stuck (a
// stopped process, a hung disk).
constexpr std::chrono::seconds kLockWait(10);
// The bytes read or copied at a time.
constexpr std::size_t kChunk = 64 * 1024;
// A record's line is a few kilobytes; of a longer piece that cannot be kept
// aside the call log takes this much.
constexpr std::size_t kLoggedPieceLimit = 64 * 1024;

std::string Narrow(const wchar_t* text) { return WStringToString(text); }

// Why a file could not be opened, for the call log.
std::string OpenFailure(const platform::OpenedFile& file) {
  return file.notRegular ? Narrow(L"不是普通文件") : std::string(std::strerror(file.error));
}

// Why a lock could not be taken.
std::string LockFailure(int error) {
  return error == EWOULDBLOCK ? Narrow(L"另一进程占用该文件过久") : std::string(std::strerror(error));
}

void NotResent(const std::string& path, const std::string& reason) {
  LogError(Narrow(L"客户端错误信息本地文件无法读取，未重发：") + path + " (" + reason + ")");
}

// The file stays as it is; `sent`: a record the service took is still in
// it and goes again at the next Open.
void CannotRewrite(const std::string& path, const std::string& reason, bool sent) {
  LogError(Narrow(sent ? L"客户端错误信息本地文件无法改写，已发送的记录下次将重发：" : L"客户端错误信息本地文件无法改写：") +
           path + " (" + reason + ")");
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

// A file made by an append that took nothing is removed again: a full disk
// leaves no empty file behind.
void RemoveIfMadeEmpty(const std::string& path, const AppendTarget& target, off_t size) {
  if (target.made && size == 0) ::unlink(path.c_str());
}

// Writes the bytes [begin, end) of the file `from` at the end of `to`.
bool CopyRange(int from, off_t begin, off_t end, int to) {
  std::vector<char> buffer(kChunk);
  while (begin < end) {
    const std::size_t count = static_cast<std::size_t>(std::min<off_t>(end - begin, static_cast<off_t>(kChunk)));
    if (!platform::ReadAt(from, buffer.data(), count, begin) || !platform::WriteAll(to, buffer.data(), count))
      return false;
    begin += static_cast<off_t>(count);
  }
  return true;
}

// Pieces moved to the file beside (kDamagedSuffix), flushed to the disk, so
// that they are not lost when the file they came from is changed next.
// `write` writes them, each with its line end, to the descriptor it gets:
// false (errno set) when it could not.
class SetAside {
 public:
  SetAside(const std::string& path, const std::function<bool(int fd)>& write) : path_(path + kDamagedSuffix) {
    target_ = OpenForAppend(path_);
    if (!target_.file.fd) {
      failure_ = OpenFailure(target_.file);
      return;
    }
    struct stat st {};
    if (::fstat(target_.file.fd.get(), &st) != 0) {
      failure_ = std::strerror(errno);
      return;
    }
    size_ = st.st_size;
    if (!write(target_.file.fd.get()) || ::fsync(target_.file.fd.get()) != 0) {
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

  // Takes the pieces out again: their source keeps them, and a copy here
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

// Where the bytes after the last line end of a file `size` bytes long
// begin: `size` when it ends with a line end. Each byte is read once.
bool UnendedTailBegin(int fd, off_t size, off_t& begin) {
  std::vector<char> buffer(kChunk);
  for (begin = size; begin > 0;) {
    const off_t from = std::max<off_t>(0, begin - static_cast<off_t>(kChunk));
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

// Under the folder's lock, before an append: the piece an append cut off
// left at the end of the file (from `begin` to `size`) goes aside and off
// the file, so that the record is not glued to it and sent with its fields
// shifted. "" when done, otherwise why the file could not be cut.
std::string SetTailAside(const std::string& path, int fd, off_t begin, off_t size) {
  // A piece cut between its "\r" and its "\n" is kept without the "\r".
  char last = 0;
  if (!platform::ReadAt(fd, &last, 1, size - 1)) return std::strerror(errno);
  const off_t end = last == '\r' ? size - 1 : size;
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

// One step of a resend, under the folder's lock.
struct Step {
  // The record to send next; none when nothing more is sent now.
  std::optional<std::string> next;
  // The records in the file from that one on.
  std::size_t waiting = 0;
};

// Under the folder's lock, with the resend lock held: takes `accepted` (the
// record the service just took, which must still lead the file) out of the
// file, moves its damaged pieces aside (unless that failed before in this
// resend: `asideFailed`), drops blank lines and removes the file when
// nothing is left. Gives the record that now leads the file.
Step TakeOut(const std::string& path, const std::optional<std::string>& accepted, const RecordTest& isRecord,
             bool& asideFailed) {
  const bool sent = accepted.has_value();
  const auto failed = [&](const std::string& reason) {
    if (sent)
      CannotRewrite(path, reason, true);
    else
      NotResent(path, reason);
    return Step{};
  };
  // Only a regular file is taken: a FIFO would hold Open for good, and a
  // link or a folder under that name is not ours to read or remove.
  platform::OpenedFile file = platform::OpenRegularFile(path, O_RDONLY);
  if (!file.fd) {
    if (file.error != ENOENT) return failed(OpenFailure(file));
    return {};
  }
  struct stat st {};
  std::string content;
  if (::fstat(file.fd.get(), &st) != 0 || !platform::ReadAll(file.fd.get(), content))
    return failed(std::strerror(errno));
  file.fd.Close();
  const std::vector<Piece> pieces = Pieces(content, isRecord);

  // Between two steps only appends change the file, at its end: the record
  // sent still leads it. Anything else (a person's edit) is left alone.
  const auto isRecordPiece = [](const Piece& piece) { return piece.kind == Piece::Kind::Record; };
  auto leading = std::find_if(pieces.begin(), pieces.end(), isRecordPiece);
  if (sent) {
    if (leading == pieces.end() || leading->text != *accepted) {
      CannotRewrite(path, Narrow(L"文件已被另一程序改动"), true);
      return {};
    }
  }
  const auto next = sent ? std::find_if(leading + 1, pieces.end(), isRecordPiece) : leading;
  Step step;
  if (next != pieces.end()) step.next = next->text;
  step.waiting = static_cast<std::size_t>(std::count_if(next, pieces.end(), isRecordPiece));

  std::vector<std::string> damaged;
  for (const Piece& piece : pieces)
    if (piece.kind == Piece::Kind::Damaged) damaged.push_back(piece.text);
  // Nothing to take out and nothing to set aside: the file stays as it is.
  if (!sent && (damaged.empty() || asideFailed) && step.next) return step;

  // A damaged line would arrive without its PSAM, card and trade numbers,
  // or with its fields shifted: it is kept aside for a person to look at.
  std::optional<SetAside> aside;
  if (!damaged.empty() && !asideFailed) {
    aside.emplace(path, [&](int to) {
      std::string text;
      for (const auto& line : damaged) text += line + "\r\n";
      return platform::WriteAll(to, text.data(), text.size());
    });
    if (!aside->done()) {
      asideFailed = true;
      LogError(Narrow(L"客户端错误信息本地文件中的残缺记录无法另存，仍留在该文件中：") + aside->path() + " (" +
               aside->failure() + ")");
    }
  }
  const bool setAside = aside && aside->done();

  std::string kept;
  for (auto piece = pieces.begin(); piece != pieces.end(); ++piece) {
    if (piece->kind == Piece::Kind::Blank || (sent && piece == leading)) continue;
    if (piece->kind == Piece::Kind::Damaged && setAside) continue;
    kept.append(content, piece->begin, piece->end - piece->begin);
  }
  if (kept == content && !kept.empty()) return step;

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
    CannotRewrite(path, std::strerror(error), sent);
    // A record taken but not taken out stops the resend: each further one
    // would go again too. Otherwise the records are still whole.
    if (sent) return {};
  }
  return step;
}

}  // namespace

std::string Append(const std::string& path, const std::string& line) {
  const std::string folder = platform::FolderOf(path);
  const platform::FolderLock changing(folder, kLockWait);
  // A holder that keeps the file too long is not written around.
  if (!changing && changing.error() == EWOULDBLOCK) return LockFailure(EWOULDBLOCK);

  AppendTarget target = OpenForAppend(path);
  if (!target.file.fd) return OpenFailure(target.file);
  const int fd = target.file.fd.get();
  const std::string text = line + "\r\n";
  if (!changing) {
    // Another process may be changing the file now: the record only goes
    // at its end, and nothing is cut or removed.
    if (!platform::WriteAll(fd, text.data(), text.size()) || !target.file.fd.Close()) return std::strerror(errno);
    LogError(Narrow(L"客户端错误信息本地文件所在文件夹无法加锁，记录只追加于文件末尾：") + folder + " (" +
             std::strerror(changing.error()) + ")");
    return "";
  }

  struct stat st {};
  off_t end = 0;
  if (::fstat(fd, &st) != 0 || !UnendedTailBegin(fd, st.st_size, end)) return std::strerror(errno);
  if (end < st.st_size) {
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
  return target.file.fd.Close() ? "" : std::strerror(errno);
}

void SendWaiting(const std::string& path, const RecordTest& isRecord, const Sender& send) {
  struct stat st {};
  // Nothing waits: no lock file is made at every Open.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return;

  const std::string lockPath = path + kLockSuffix;
  platform::LockFile lock(lockPath);
  const platform::LockFile::Hold resending = lock.Take(kResendLock, std::chrono::milliseconds(0));
  if (!resending) {
    const int error = errno;
    // Another process is resending them now.
    if (lock && error == EWOULDBLOCK) return;
    // Without the resend lock two processes could send the same records
    // at once: they wait, whole, until the lock file can be used.
    LogError(Narrow(L"客户端错误信息本地文件无法加锁，未重发：") + lockPath + " (" +
             (lock ? std::string(std::strerror(error)) : OpenFailure(lock.opened())) + ")");
    return;
  }

  const std::string folder = platform::FolderOf(path);
  std::optional<std::string> accepted;  // taken by the service, still in the file
  // The records waiting at the first read: those appended later wait for
  // the next resend, so that steady appends never hold up this one's Open.
  std::size_t toSend = 0;
  bool asideFailed = false;
  for (bool first = true;; first = false) {
    platform::FolderLock changing(folder, kLockWait);
    std::string failure;
    if (!changing)
      failure = LockFailure(changing.error());
    else if (!lock.StillNamed())
      // Another resend may hold the lock of the file now under that name.
      failure = Narrow(L"锁文件已被删除或替换：") + lockPath;
    if (!failure.empty()) {
      if (accepted)
        CannotRewrite(path, failure, true);
      else
        NotResent(path, failure);
      return;
    }
    // Under the folder's lock no replacement of the file runs: whatever
    // one left behind was cut short.
    if (first) platform::RemoveReplaceLeftovers(path);
    const Step step = TakeOut(path, accepted, isRecord, asideFailed);
    if (first) toSend = step.waiting;
    if (!step.next || toSend == 0) return;
    // Appends go on while the service is asked.
    changing.Release();
    if (!send(*step.next)) return;
    --toSend;
    accepted = step.next;
  }
}

}  // namespace local_error_file
