// The resend of the file of client error records (local_error_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "engine/error_report/error_file_aside.h"
#include "engine/error_report/error_file_lines.h"
#include "engine/error_report/error_file_moments.h"
#include "engine/error_report/error_file_progress.h"
#include "engine/error_report/local_error_file.h"
#include "support/call_log.h"
#include "support/text_convert.h"
#include "platform/fd_write.h"
#include "platform/file_replace.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/shared_folder.h"

namespace local_error_file {

namespace {

using Clock = std::chrono::steady_clock;
using Point = Progress::Point;

// The resend lock of the lock file (lock 0 is the change lock).
constexpr off_t kResendLock = 1;
// The change lock's wait of a resend whose time is up: a record the
// service took is still recorded as taken when the lock is free.
constexpr std::chrono::milliseconds kLeastLockWait(200);
// How far a resend got reaches the disk at least this often: a power cut
// sends again at most the records taken in this time.
constexpr std::chrono::milliseconds kProgressFlushEvery(500);
// Lines that cannot be records go aside together, flushed once, when this
// many bytes of them wait (or before the next record is sent).
constexpr std::size_t kAsideBatch = 1024 * 1024;
// What is left of a file at the end of a resend is written anew, without
// what was dealt with, only up to this size. A longer rest stays where it
// is, and its progress file tells the next resend where to go on: the end
// of a resend costs the same whatever waits.
constexpr off_t kRewriteLimit = 4 * 1024 * 1024;

std::string Narrow(const wchar_t* text) { return WStringToString(text); }

bool Same(const Point& a, const Point& b) { return a.offset == b.offset && a.inPiece == b.inPiece; }

// Whether nothing has the name `name`.
bool Missing(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) != 0 && errno == ENOENT;
}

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
  off_t taken = 0;  // its size when it was taken: records appended later wait
  off_t limit = 0;  // read up to here
  // Taken away (kSendingSuffix): nothing is appended to it any more, so
  // that what follows its last line end can only be a piece.
  bool final = false;
};

class Resend {
 public:
  Resend(const std::string& path, platform::WritersLock& lock, const RecordTest& isRecord, const Sender& send,
         Clock::time_point start, Clock::time_point deadline)
      : path_(path),
        sendingPath_(path + kSendingSuffix),
        lock_(lock),
        changeLock_(LocksOf(path)),
        isRecord_(isRecord),
        send_(send),
        start_(start),
        deadline_(deadline),
        progress_(path + kSentSuffix) {}

  void Run();

 private:
  // How a batch's sending ended: through to its limit, or stopped (a
  // refusal, the time up, a failure).
  enum class End { Through, Stopped };
  // What became of a batch at its end: removed, nothing being left of it;
  // taken away (kSendingSuffix) to be read to its end; or waiting for the
  // next resend.
  enum class Left { Gone, TakenAway, Stays };

  // Pieces that cannot be records, met since the last record.
  struct Pending {
    std::string lines;                   // whole lines, each with "\r\n"
    off_t pieceBegin = 0, pieceEnd = 0;  // then bytes of a piece, from the batch
    bool pieceOver = false;              // the piece's line ends with them
    bool empty() const { return lines.empty() && pieceEnd == pieceBegin && !pieceOver; }
  };

  // The folder's lock, with the lock file still ours; none (and the call
  // log told why, `sent` as for CannotRewrite) when not: nothing more is
  // changed or sent.
  std::optional<platform::LockFile::Hold> Changing(bool sent);
  // The regular file at `name`, when one is there (anything else is told).
  std::optional<Batch> Take(const std::string& name, bool final);
  End SendFrom(Batch& batch);
  // Sets the piece `line` aside a step at a time: false when that stopped.
  bool SetPieceAside(Batch& batch, const LineReader::Line& line);
  // Moves the pending pieces aside and records the batch as dealt with up
  // to `point`, under the change lock (CommitLocked: already held).
  bool Commit(Batch& batch, Point point, bool sent);
  bool CommitLocked(Batch& batch, Point point, bool sent);
  Left Finish(Batch& batch, End end);
  // Under the change lock: what is left of the batch from `from` written
  // once under kSendingSuffix, and put back under the file's name.
  void Rewrite(Batch& batch, off_t from);
  // A progress file left when nothing waits any more (a resend ended
  // between the removal of the last batch and its own) goes.
  void RemoveStaleProgress();
  // Whether the resend's time is up; remembered for the call log.
  bool TimeUp();

  const std::string path_, sendingPath_;
  platform::WritersLock& lock_;
  platform::WritersLock changeLock_;
  const RecordTest& isRecord_;
  const Sender& send_;
  const Clock::time_point start_, deadline_;
  Progress progress_;
  Clock::time_point flushed_ = Clock::now();
  bool lost_ = false;  // the lock or the progress could not be had: no more changes
  bool timeUp_ = false;  // the resend ended at its bound
  bool dealt_ = false;   // anything was recorded as dealt with (a record sent, a piece set aside)

  // Of the batch being sent:
  Point started_;    // where it started: its progress before
  Point committed_;  // recorded as dealt with up to here
  Point done_;       // dealt with up to here, pending pieces included
  Pending pending_;
};

std::optional<platform::LockFile::Hold> Resend::Changing(bool sent) {
  // Within the resend's own bound where it can be, but a record the
  // service took still gets its short wait to be recorded as taken.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  platform::LockFile::Hold changing =
      changeLock_.Take(0, std::min<std::chrono::milliseconds>(kLockWait, std::max(left, kLeastLockWait)));
  std::string failure;
  if (!changing)
    failure = errno == EWOULDBLOCK || changeLock_.problem().empty() ? LockFailure(errno) : changeLock_.problem();
  else if (!lock_.StillNamed())
    // Another resend may hold the lock of the file now under that name.
    failure = Narrow(L"锁文件已被删除或替换：") + path_ + kLockSuffix;
  if (failure.empty()) return std::optional<platform::LockFile::Hold>(std::move(changing));
  lost_ = true;
  if (sent)
    CannotRewrite(path_, failure, true);
  else
    NotResent(path_, failure);
  return std::nullopt;
}

std::optional<Batch> Resend::Take(const std::string& name, bool final) {
  // Only a regular file is taken: a FIFO would hold Open for good, and a
  // link or a folder under that name is not ours to read or remove; nor is
  // a file that another name leads to.
  platform::OpenedFile file = platform::OpenSharedFile(name, O_RDONLY, platform::Owners::Any);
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
  batch.taken = batch.limit = batch.st.st_size;
  batch.final = final;
  return batch;
}

bool Resend::CommitLocked(Batch& batch, Point point, bool sent) {
  std::optional<SetAside> aside;
  if (!pending_.empty()) {
    // A line that is not a record would arrive without its PSAM, card and
    // trade numbers, or with its fields shifted: it is kept aside for a
    // person to look at. Where they go is recorded first: a resend ended
    // before it records them as dealt with leaves them there, and the next
    // (from `committed_`, which tells where) does not set them aside twice.
    aside.emplace(
        path_,
        [&](int to) {
          return platform::WriteAll(to, pending_.lines.data(), pending_.lines.size()) &&
                 CopyRange(batch.fd.get(), pending_.pieceBegin, pending_.pieceEnd, to) &&
                 (!pending_.pieceOver || platform::WriteAll(to, "\r\n", 2));
        },
        committed_.asideAt,
        [&](off_t at) {
          Point going = committed_;
          going.asideAt = at;
          return progress_.Record(batch.fd.get(), going) ? std::string() : progress_.failure();
        });
    if (aside->done()) Reach(Moment::PiecesSetAside);
    if (!aside->done()) {
      pending_ = Pending();
      done_ = committed_;
      LogError(Narrow(L"客户端错误信息本地文件中的残缺记录无法另存，仍留在该文件中：") + aside->path() + " (" +
               aside->failure() + ")");
      return false;
    }
  }
  if (!progress_.Record(batch.fd.get(), point)) {
    if (aside) aside->TakeBack();
    pending_ = Pending();
    done_ = committed_;
    CannotRewrite(path_, progress_.failure(), sent);
    return false;
  }
  pending_ = Pending();
  committed_ = point;
  dealt_ = true;
  if (Clock::now() - flushed_ >= kProgressFlushEvery) {
    progress_.Flush();
    flushed_ = Clock::now();
  }
  return true;
}

bool Resend::Commit(Batch& batch, Point point, bool sent) {
  const std::optional<platform::LockFile::Hold> changing = Changing(sent);
  return changing && CommitLocked(batch, point, sent);
}

bool Resend::SetPieceAside(Batch& batch, const LineReader::Line& line) {
  for (off_t at = line.begin;;) {
    const off_t stepEnd = std::min(line.contentEnd, at + kAsideStep);
    const bool last = stepEnd == line.contentEnd;
    pending_.pieceBegin = at;
    pending_.pieceEnd = stepEnd;
    pending_.pieceOver = last && line.over;
    done_ = last ? Point{line.end, !line.over} : Point{stepEnd, true};
    if (!Commit(batch, done_, false)) return false;
    if (last) return true;
    at = stepEnd;
    if (TimeUp()) return false;
  }
}

Resend::End Resend::SendFrom(Batch& batch) {
  started_ = committed_ = done_ = progress_.Of(batch.fd.get());
  pending_ = Pending();
  // Before anything is sent or set aside: were how far it got not recorded,
  // the first record the service took would go again at every Open.
  std::optional<platform::LockFile::Hold> changing = Changing(false);
  if (!changing) return End::Stopped;
  if (!progress_.Record(batch.fd.get(), started_)) {
    LogError(Narrow(L"客户端错误信息本地文件的发送进度无法记录，未重发：") + progress_.path() + " (" +
             progress_.failure() + ")");
    lost_ = true;
    return End::Stopped;
  }
  changing->Release();
  LineReader reader(batch.fd.get(), started_.offset, batch.limit, started_.inPiece, batch.final);
  LineReader::Line line;
  while (reader.Next(line)) {
    if (TimeUp()) return End::Stopped;
    // What follows the last line end may be a record still being written:
    // only the file taken away is read to its end.
    if (line.kind == LineReader::Line::Kind::Unended) return End::Through;
    if (line.kind == LineReader::Line::Kind::Piece) {
      if (!SetPieceAside(batch, line)) return End::Stopped;
      continue;
    }
    // A file taken away is read to its end for the piece at its end, but
    // the records appended since the resend took it wait for the next.
    if (line.begin >= batch.taken) return End::Stopped;
    if (line.text.empty()) {
      done_ = Point{line.end, false};
      continue;
    }
    const std::string text(line.text);
    if (!isRecord_(text)) {
      pending_.lines.append(text).append("\r\n");
      done_ = Point{line.end, false};
      if (pending_.lines.size() >= kAsideBatch && !Commit(batch, done_, false)) return End::Stopped;
      continue;
    }
    // The pieces before a record go aside before it is sent: once it is
    // recorded as taken, nothing before it is looked at again. A piece that
    // cannot go aside stops the resend before the record.
    if (!pending_.empty() && !Commit(batch, Point{line.begin, false}, false)) return End::Stopped;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) {
      timeUp_ = true;
      return End::Stopped;
    }
    if (!send_(text, left)) return End::Stopped;
    done_ = Point{line.end, false};
    if (!Commit(batch, done_, true)) return End::Stopped;
  }
  if (reader.failed()) {
    NotResent(batch.name, std::strerror(errno));
    return End::Stopped;
  }
  return End::Through;
}

Resend::Left Resend::Finish(Batch& batch, End end) {
  const bool through = end == End::Through;
  if (!through && Same(committed_, started_) && started_.offset == 0) {
    // Nothing was dealt with: the file stays as it is, and a progress file
    // that tells nothing of it goes (one that tells where pieces went stays
    // for the next). (What an earlier resend dealt with is taken off the
    // file below, even when nothing more was.)
    if (started_.asideAt >= 0) return Left::Stays;
    const std::optional<platform::LockFile::Hold> changing = Changing(false);
    if (changing) progress_.Remove();
    return Left::Stays;
  }
  const std::optional<platform::LockFile::Hold> changing = Changing(false);
  if (!changing) return Left::Stays;
  // The pieces met last. Whatever failed was told, and what was not
  // recorded as dealt with stays.
  if (!pending_.empty() && !CommitLocked(batch, done_, false)) return Left::Stays;
  if (!platform::NamesRegularFile(batch.name, batch.st)) {
    CannotRewrite(batch.name, Narrow(L"文件已被另一程序移走或替换"), false);
    return Left::Stays;
  }
  const int fd = batch.fd.get();
  if (through && !batch.final) {
    // Taken away before it is read to its end: a process that appends
    // without the change lock and finds its file gone writes its record
    // again, and what follows the last line end can be ended by nobody
    // now. Until the end of this, the file keeps its progress.
    if (!platform::RenameNoReplace(path_, sendingPath_)) {
      CannotRewrite(path_, std::strerror(errno), false);
      return Left::Stays;
    }
    platform::SyncFolderOf(path_);
    batch.name = sendingPath_;
    batch.final = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0) batch.limit = st.st_size;
    return Left::TakenAway;
  }

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    CannotRewrite(batch.name, std::strerror(errno), false);
    return Left::Stays;
  }
  if (through && st.st_size <= done_.offset) {
    if (::unlink(sendingPath_.c_str()) != 0) {
      CannotRewrite(sendingPath_, std::strerror(errno), false);
      return Left::Stays;
    }
    // The removal stands even when the folder cannot be flushed.
    platform::SyncFolderOf(path_);
    progress_.Remove();
    return Left::Gone;
  }
  // A rest within a piece, or a long one, stays where it is.
  if (!done_.inPiece && st.st_size - done_.offset <= kRewriteLimit) Rewrite(batch, done_.offset);
  return Left::Stays;
}

void Resend::Rewrite(Batch& batch, off_t from) {
  const int fd = batch.fd.get();
  if (!batch.final) {
    // Taken away first, as at the end of a batch read through.
    if (!platform::RenameNoReplace(path_, sendingPath_)) {
      CannotRewrite(path_, std::strerror(errno), false);
      return;
    }
    platform::SyncFolderOf(path_);
    batch.name = sendingPath_;
    batch.final = true;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    CannotRewrite(sendingPath_, std::strerror(errno), false);
  } else if (platform::ReplaceFileWith(sendingPath_, batch.st,
                                       [&](int to) { return CopyRange(fd, from, st.st_size, to); })) {
    progress_.Remove();
  } else {
    // The file stays whole with its progress.
    CannotRewrite(sendingPath_, std::strerror(errno), false);
  }
  // Back under the file's name, unless a process without the change lock
  // has made a new one there: then the next resend sends these first.
  if (platform::RenameNoReplace(sendingPath_, path_))
    platform::SyncFolderOf(path_);
  else if (errno != EEXIST)
    CannotRewrite(sendingPath_, std::strerror(errno), false);
}

void Resend::RemoveStaleProgress() {
  if (Missing(progress_.path()) || !Missing(path_) || !Missing(sendingPath_)) return;
  const std::optional<platform::LockFile::Hold> changing = Changing(false);
  if (changing && Missing(path_) && Missing(sendingPath_)) progress_.Remove();
}

bool Resend::TimeUp() {
  if (Clock::now() >= deadline_) timeUp_ = true;
  return timeUp_;
}

void Resend::Run() {
  {
    const std::optional<platform::LockFile::Hold> changing = Changing(false);
    if (!changing) return;
    // Under the change lock no replacement of these files runs: whatever
    // one left behind was cut short. Finding it takes a walk of the data
    // folder, whose owner may have laid any number of names there: the
    // walk counts against the resend's bound, and takes at most half of
    // it, so that the records still go; what it did not reach waits for
    // the next resend.
    platform::RemoveReplaceLeftovers({path_, sendingPath_}, start_ + (deadline_ - start_) / 2);
    // A rename cut short between its link and its unlink left the file
    // under both names.
    struct stat live {};
    if (::lstat(path_.c_str(), &live) == 0 && S_ISREG(live.st_mode) && platform::NamesRegularFile(sendingPath_, live))
      ::unlink(sendingPath_.c_str());
  }
  // The records a resend cut short left first, then the file's own, each
  // as far as it went when taken: records appended later wait for the next
  // resend, so that steady appends never hold up this one's Open.
  std::optional<Batch> batch = Take(sendingPath_, true);
  bool liveTaken = false;
  for (;;) {
    if (!batch) {
      if (liveTaken) break;
      liveTaken = true;
      batch = Take(path_, false);
      if (!batch) break;
    }
    const End end = SendFrom(*batch);
    if (lost_) return;
    const Left left = Finish(*batch, end);
    if (lost_ || left == Left::Stays) break;
    if (left == Left::Gone) batch.reset();
  }
  if (!lost_) RemoveStaleProgress();
  progress_.Flush();
  // Records waited and none went: the call log says why.
  if (timeUp_ && !dealt_)
    LogError(Narrow(L"客户端错误信息本地文件重发时限已到，未发送任何记录，留待下次重发：") + path_ + " (" +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - start_).count()) +
             " ms)");
}

}  // namespace

void SendWaiting(const std::string& path, const RecordTest& isRecord, const Sender& send,
                 std::chrono::milliseconds sendTime) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + sendTime;
  // Nothing waits, nor is a progress file left: no lock file is made at
  // every Open.
  if (Missing(path) && Missing(path + kSendingSuffix) && Missing(path + kSentSuffix)) return;

  const std::string lockPath = path + kLockSuffix;
  platform::WritersLock lock = LocksOf(path);
  const platform::LockFile::Hold resending = lock.Take(kResendLock, std::chrono::milliseconds(0));
  if (!resending) {
    const int error = errno;
    // Another process is resending them now.
    if (lock && error == EWOULDBLOCK) return;
    // Without the resend lock two processes could send the same records
    // at once: they wait, whole, until the lock file can be used.
    LogError(Narrow(L"客户端错误信息本地文件无法加锁，未重发：") +
             (lock.problem().empty() ? lockPath + " (" + std::strerror(error) + ")" : lock.problem()));
    return;
  }
  Resend(path, lock, isRecord, send, start, deadline).Run();
}

}  // namespace local_error_file
