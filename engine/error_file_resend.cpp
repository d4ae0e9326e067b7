// The resend of the file of client error records (local_error_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "engine/error_file_aside.h"
#include "engine/error_file_lines.h"
#include "engine/error_file_progress.h"
#include "engine/local_error_file.h"
#include "support/call_log.h"
#include "support/text_convert.h"
#include "platform/fd_write.h"
#include "platform/file_replace.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace local_error_file {

namespace {

using Clock = std::chrono::steady_clock;

// The resend lock of the lock file: the byte earlier versions held for a
// whole resend, so that their resends and these still exclude each other.
constexpr off_t kResendLock = 1;
// How far a resend got reaches the disk at least this often: a power cut
// sends again at most the records taken in this time.
constexpr std::chrono::milliseconds kProgressFlushEvery(500);
// Lines that cannot be records go aside together, flushed once, when this
// many bytes of them wait (or before the next record is sent).
constexpr std::size_t kAsideBatch = 1024 * 1024;

std::string Narrow(const wchar_t* text) { return WStringToString(text); }

void NotResent(const std::string& path, const std::string& reason) {
  LogError(Narrow(L"客户端错误信息本地文件无法读取，未重发：") + path + " (" + reason + ")");
}

// The file stays as it is; `sent`: a record the service took is not yet
// recorded as taken and goes again at the next Open.
void CannotRewrite(const std::string& path, const std::string& reason, bool sent) {
  LogError(Narrow(sent ? L"客户端错误信息本地文件无法改写，已发送的记录下次将重发：" : L"客户端错误信息本地文件无法改写：") +
           path + " (" + reason + ")");
}

// One file of waiting records as a resend took it.
struct Batch {
  std::string name;  // the path it has now: the file's own or the one with kSendingSuffix
  platform::FileDescriptor fd;
  struct stat st {};
  off_t limit = 0;  // its size when it was taken: what was appended later waits
};

class Resend {
 public:
  Resend(const std::string& path, platform::LockFile& lock, const RecordTest& isRecord, const Sender& send,
         Clock::time_point deadline)
      : path_(path),
        sendingPath_(path + kSendingSuffix),
        folder_(platform::FolderOf(path)),
        lock_(lock),
        isRecord_(isRecord),
        send_(send),
        deadline_(deadline),
        progress_(path + kSentSuffix) {}

  void Run();

 private:
  // How a batch's sending ended: through to its limit, or stopped (a
  // refusal, the time up, a failure).
  enum class End { Through, Stopped };

  // Pieces that cannot be records, met since the last record.
  struct Pending {
    std::string lines;                 // whole lines, each with "\r\n"
    off_t longBegin = 0, longEnd = 0;  // a line too long to be held
    bool empty() const { return lines.empty() && longEnd == longBegin; }
  };

  // The folder's lock, with the lock file still ours; none (and the call
  // log told why, `sent` as for CannotRewrite) when not: nothing more is
  // changed or sent.
  std::optional<platform::FolderLock> Changing(bool sent);
  // The regular file at `name`, when one is there (anything else is told).
  std::optional<Batch> Take(const std::string& name);
  End SendFrom(Batch& batch);
  // Moves the pending pieces aside and records the batch as dealt with up
  // to `offset`, under the folder's lock (CommitLocked: already held).
  bool Commit(Batch& batch, off_t offset, bool sent);
  bool CommitLocked(Batch& batch, off_t offset, bool sent);
  // Puts what is left of the batch back under the file's name, written
  // once, or removes it when nothing is left: true then.
  bool Finish(Batch& batch, End end);

  const std::string path_, sendingPath_, folder_;
  platform::LockFile& lock_;
  const RecordTest& isRecord_;
  const Sender& send_;
  const Clock::time_point deadline_;
  Progress progress_;
  Clock::time_point flushed_ = Clock::now();
  bool lost_ = false;  // the lock could not be had: no more changes

  // Of the batch being sent:
  off_t started_ = 0;    // where it started: its progress before
  off_t committed_ = 0;  // recorded as dealt with up to here
  off_t done_ = 0;       // dealt with up to here, pending pieces included
  Pending pending_;
  // Pieces that could not go aside stay in the file, and nothing after
  // them can be recorded: why.
  std::string stuck_;
};

std::optional<platform::FolderLock> Resend::Changing(bool sent) {
  platform::FolderLock changing(folder_, kLockWait);
  std::string failure;
  if (!changing)
    failure = LockFailure(changing.error());
  else if (!lock_.StillNamed())
    // Another resend may hold the lock of the file now under that name.
    failure = Narrow(L"锁文件已被删除或替换：") + path_ + kLockSuffix;
  if (failure.empty()) return std::optional<platform::FolderLock>(std::move(changing));
  lost_ = true;
  if (sent)
    CannotRewrite(path_, failure, true);
  else
    NotResent(path_, failure);
  return std::nullopt;
}

std::optional<Batch> Resend::Take(const std::string& name) {
  // Only a regular file is taken: a FIFO would hold Open for good, and a
  // link or a folder under that name is not ours to read or remove.
  platform::OpenedFile file = platform::OpenRegularFile(name, O_RDONLY);
  if (!file.fd) {
    if (file.error != ENOENT) NotResent(name, OpenFailure(file));
    return std::nullopt;
  }
  Batch batch;
  if (::fstat(file.fd.get(), &batch.st) != 0) {
    NotResent(name, std::strerror(errno));
    return std::nullopt;
  }
  batch.name = name;
  batch.fd = std::move(file.fd);
  batch.limit = batch.st.st_size;
  return batch;
}

bool Resend::CommitLocked(Batch& batch, off_t offset, bool sent) {
  std::optional<SetAside> aside;
  if (!pending_.empty()) {
    // A line that is not a record would arrive without its PSAM, card and
    // trade numbers, or with its fields shifted: it is kept aside for a
    // person to look at.
    aside.emplace(path_, [&](int to) {
      return platform::WriteAll(to, pending_.lines.data(), pending_.lines.size()) &&
             (pending_.longEnd == pending_.longBegin ||
              (CopyRange(batch.fd.get(), pending_.longBegin, pending_.longEnd, to) && platform::WriteAll(to, "\r\n", 2)));
    });
    if (!aside->done()) {
      stuck_ = aside->failure();
      pending_ = Pending();
      LogError(Narrow(L"客户端错误信息本地文件中的残缺记录无法另存，仍留在该文件中：") + aside->path() + " (" + stuck_ +
               ")");
      return false;
    }
  }
  if (!progress_.Record(batch.fd.get(), offset)) {
    const std::string failure = std::strerror(errno);
    if (aside) {
      aside->TakeBack();
      stuck_ = failure;
    }
    pending_ = Pending();
    CannotRewrite(path_, failure, sent);
    return false;
  }
  pending_ = Pending();
  committed_ = offset;
  if (Clock::now() - flushed_ >= kProgressFlushEvery) {
    progress_.Flush();
    flushed_ = Clock::now();
  }
  return true;
}

bool Resend::Commit(Batch& batch, off_t offset, bool sent) {
  const std::optional<platform::FolderLock> changing = Changing(sent);
  return changing && CommitLocked(batch, offset, sent);
}

Resend::End Resend::SendFrom(Batch& batch) {
  started_ = committed_ = done_ = progress_.Of(batch.fd.get());
  pending_ = Pending();
  stuck_.clear();
  LineReader reader(batch.fd.get(), started_, batch.limit);
  LineReader::Line line;
  while (reader.Next(line)) {
    if (Clock::now() >= deadline_) return End::Stopped;
    // What follows the last line end may be a record still being written:
    // only the end of the resend, with the file taken away, looks at it.
    if (line.kind == LineReader::Line::Kind::Unended) return End::Through;
    // Once a piece stays in the file, only the next record is sent.
    if (!stuck_.empty() && line.kind == LineReader::Line::Kind::Long) continue;
    if (line.kind == LineReader::Line::Kind::Long) {
      pending_.longBegin = line.begin;
      pending_.longEnd = line.contentEnd;
      done_ = line.end;
      if (!Commit(batch, done_, false) && lost_) return End::Stopped;
      continue;
    }
    if (line.text.empty()) {
      if (stuck_.empty()) done_ = line.end;
      continue;
    }
    const std::string text(line.text);
    if (!isRecord_(text)) {
      if (!stuck_.empty()) continue;
      pending_.lines.append(text).append("\r\n");
      done_ = line.end;
      if (pending_.lines.size() >= kAsideBatch && !Commit(batch, done_, false) && lost_) return End::Stopped;
      continue;
    }
    // The pieces before a record go aside before it is sent: once it is
    // recorded as taken, nothing before it is looked at again.
    if (stuck_.empty() && !pending_.empty() && !Commit(batch, line.begin, false) && lost_) return End::Stopped;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return End::Stopped;
    if (!send_(text, left)) return End::Stopped;
    if (!stuck_.empty()) {
      // Recorded as taken, the record would take the pieces before it off
      // the file with it.
      CannotRewrite(path_, stuck_, true);
      return End::Stopped;
    }
    done_ = line.end;
    if (!Commit(batch, done_, true)) return End::Stopped;
  }
  if (reader.failed()) {
    NotResent(batch.name, std::strerror(errno));
    return End::Stopped;
  }
  return End::Through;
}

bool Resend::Finish(Batch& batch, End end) {
  const bool through = end == End::Through && stuck_.empty();
  if (committed_ == started_ && !through) {
    // Nothing was dealt with: the file stays as it is, and a progress file
    // that tells nothing of it goes.
    if (started_ == 0) {
      const std::optional<platform::FolderLock> changing = Changing(false);
      if (changing) progress_.Remove();
    }
    return false;
  }
  const std::optional<platform::FolderLock> changing = Changing(false);
  if (!changing) return false;
  // The pieces met last.
  if (!pending_.empty() && !CommitLocked(batch, done_, false)) return false;
  if (!platform::NamesRegularFile(batch.name, batch.st)) {
    CannotRewrite(batch.name, Narrow(L"文件已被另一程序移走或替换"), false);
    return false;
  }
  const int fd = batch.fd.get();
  if (batch.name == path_) {
    // Taken away before it is read to its end: a process that appends
    // without the folder's lock and finds its file gone writes its record
    // again. Until the end of this, the file keeps its progress.
    if (!platform::RenameNoReplace(path_, sendingPath_)) {
      CannotRewrite(path_, std::strerror(errno), false);
      return false;
    }
    batch.name = sendingPath_;
    platform::SyncFolderOf(path_);
  }

  // The records are taken up to `committed_`, and only blank lines follow
  // up to `done_` unless a piece stays; the rest stays, but a last piece
  // without its line end, which nobody can end now.
  const off_t from = stuck_.empty() ? std::max(committed_, done_) : committed_;
  struct stat st {};
  off_t restEnd = 0;
  if (::fstat(fd, &st) != 0 || !UnendedTailBegin(fd, st.st_size, restEnd)) {
    CannotRewrite(batch.name, std::strerror(errno), false);
    return false;
  }
  std::optional<SetAside> tail;
  if (restEnd < st.st_size) {
    off_t pieceEnd = st.st_size;
    if (!PieceEnd(fd, restEnd, st.st_size, pieceEnd)) {
      restEnd = st.st_size;
    } else if (pieceEnd > restEnd) {
      tail.emplace(path_, [&](int to) { return CopyRange(fd, restEnd, pieceEnd, to) && platform::WriteAll(to, "\r\n", 2); });
      if (!tail->done()) {
        LogError(Narrow(L"客户端错误信息本地文件中的残缺记录无法另存，仍留在该文件中：") + tail->path() + " (" +
                 tail->failure() + ")");
        restEnd = st.st_size;
      }
    }
  }

  if (restEnd <= from) {
    if (::unlink(sendingPath_.c_str()) != 0) {
      const int error = errno;
      if (tail) tail->TakeBack();
      CannotRewrite(sendingPath_, std::strerror(error), false);
      return false;
    }
    // The removal stands even when the folder cannot be flushed.
    platform::SyncFolderOf(path_);
    progress_.Remove();
    return true;
  }
  if (platform::ReplaceFileWith(sendingPath_, batch.st,
                                [&](int to) { return CopyRange(fd, from, restEnd, to); })) {
    progress_.Remove();
  } else {
    // The file stays whole with its progress.
    const int error = errno;
    if (tail) tail->TakeBack();
    CannotRewrite(sendingPath_, std::strerror(error), false);
  }
  // Back under the file's name, unless a process without the folder's lock
  // has made a new one there: then the next resend sends these first.
  if (platform::RenameNoReplace(sendingPath_, path_))
    platform::SyncFolderOf(path_);
  else if (errno != EEXIST)
    CannotRewrite(sendingPath_, std::strerror(errno), false);
  return false;
}

void Resend::Run() {
  {
    const std::optional<platform::FolderLock> changing = Changing(false);
    if (!changing) return;
    // Under the folder's lock no replacement of these files runs: whatever
    // one left behind was cut short.
    platform::RemoveReplaceLeftovers(path_);
    platform::RemoveReplaceLeftovers(sendingPath_);
    // A rename cut short between its link and its unlink left the file
    // under both names.
    struct stat live {};
    if (::lstat(path_.c_str(), &live) == 0 && S_ISREG(live.st_mode) && platform::NamesRegularFile(sendingPath_, live))
      ::unlink(sendingPath_.c_str());
  }
  // The records a resend cut short left first, then the file's own, each
  // as far as it went when taken: records appended later wait for the next
  // resend, so that steady appends never hold up this one's Open.
  std::optional<Batch> batch = Take(sendingPath_);
  bool liveTaken = false;
  for (;;) {
    if (!batch) {
      if (liveTaken) break;
      liveTaken = true;
      batch = Take(path_);
      if (!batch) break;
    }
    const End end = SendFrom(*batch);
    if (lost_) return;
    const bool gone = Finish(*batch, end);
    if (lost_ || end == End::Stopped || !gone) break;
    batch.reset();
  }
  progress_.Flush();
}

}  // namespace

void SendWaiting(const std::string& path, const RecordTest& isRecord, const Sender& send,
                 std::chrono::milliseconds sendTime) {
  const Clock::time_point deadline = Clock::now() + sendTime;
  struct stat st {};
  // Nothing waits: no lock file is made at every Open.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT &&
      ::lstat((path + kSendingSuffix).c_str(), &st) != 0 && errno == ENOENT)
    return;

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
  Resend(path, lock, isRecord, send, deadline).Run();
}

}  // namespace local_error_file
