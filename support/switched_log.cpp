#include "support/switched_log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "support/log_loss.h"
#include "platform/fd_write.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/shared_folder.h"

namespace support {

LocalTime NowLocal() {
  // A trace line per card exchange asks many times a second: the local time
  // is looked up once per second of each thread.
  thread_local time_t last = -1;
  thread_local LocalTime local{};
  const time_t now = time(nullptr);
  if (now != last) {
    struct tm tm {};
    localtime_r(&now, &tm);
    local = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    last = now;
  }
  return local;
}

std::string LogStamp(const LocalTime& t) {
  // Formatted by hand: strftime's %X follows the locale ("09时15分02秒" under
  // zh_CN), and the host may have switched the process locale.
  // One line of a trace per card exchange: without printf's parsing.
  if (t.year < 0 || t.year > 9999 || t.month < 0 || t.month > 99 || t.day < 0 || t.day > 99 || t.hour < 0 ||
      t.hour > 99 || t.minute < 0 || t.minute > 99 || t.second < 0 || t.second > 99) {
    char buf[96];
    snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
             t.second);
    return buf;
  }
  char buf[20] = {};
  auto two = [&buf](int at, int v) {
    buf[at] = static_cast<char>('0' + v / 10);
    buf[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, t.year / 100);
  two(2, t.year % 100);
  buf[4] = '/';
  two(5, t.month);
  buf[7] = '/';
  two(8, t.day);
  buf[10] = ' ';
  two(11, t.hour);
  buf[13] = ':';
  two(14, t.minute);
  buf[16] = ':';
  two(17, t.second);
  buf[19] = ' ';
  return std::string(buf, sizeof buf);
}

std::string RollStamp(const LocalTime& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "%4.4d-%2.2d-%2.2d-%2.2d-%2.2d-%2.2d", t.year, t.month, t.day, t.hour,
           t.minute, t.second);
  return buf;
}

std::string DayStamp(const LocalTime& t) {
  char buf[32];
  snprintf(buf, sizeof buf, "%4d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

namespace {

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFile(const platform::SharedFolder& folder, const std::string& name) {
  struct stat st {};
  return folder.StateOf(name, st) && S_ISREG(st.st_mode);
}

// Why a log file found was not opened, for the system log.
std::string Refusal(const platform::OpenedFile& opened) {
  if (opened.foreign == platform::OpenedFile::Foreign::Linked) return "another name leads to the file too";
  if (opened.notRegular) return "not a plain file";
  return std::strerror(opened.error);
}

// Creates (or empties) the file with the first line of its day.
bool StartDay(const platform::SharedFolder& folder, const std::string& name, const LocalTime& now) {
  const platform::OpenedFile opened =
      folder.Open(name, O_WRONLY | O_CREAT | O_TRUNC, platform::Owners::Any, 0666);
  if (!opened.fd) {
    errno = opened.foreign != platform::OpenedFile::Foreign::No ? EPERM : opened.error;
    return false;
  }
  const std::string line = DayStamp(now) + "\r\n";
  return platform::WriteAll(opened.fd.get(), line.data(), line.size());
}

// The first line's first ten bytes at most (the date of a day log), read
// without a stream; empty when the file cannot be read.
std::string FirstLineStart(const platform::SharedFolder& folder, const std::string& name) {
  const platform::OpenedFile opened = folder.Open(name, O_RDONLY, platform::Owners::Any);
  if (!opened.fd) return std::string();
  char head[10];
  const ssize_t got = platform::ReadSomeAt(opened.fd.get(), head, sizeof head, 0);
  if (got <= 0) return std::string();
  const std::string_view start(head, static_cast<std::size_t>(got));
  return std::string(start.substr(0, start.find('\n')));
}

}  // namespace

SwitchedLog::SwitchedLog(std::string path, Renewal renewal,
                         std::function<std::string(const LocalTime&)> rolledName)
    : path_(std::move(path)),
      name_(NameOf(path_)),
      folder_(platform::SharedFolder::Open(platform::FolderOf(path_), false)),
      renewal_(renewal),
      rolledName_(std::move(rolledName)) {}

bool SwitchedLog::On() const { return IsFile(folder_, name_); }

SwitchedLog::Renewed SwitchedLog::Renew(const LocalTime& now) {
  struct stat st {};
  const bool exists = folder_.StateOf(name_, st) && S_ISREG(st.st_mode);
  if (renewal_ == Renewal::kDaily) {
    if (!exists) {
      if (StartDay(folder_, name_, now)) return Renewed::kRenewed;
      ReportLogLoss(path_, std::strerror(errno));
      return Renewed::kCannotCreate;
    }
    if (FirstLineStart(folder_, name_) == DayStamp(now)) return Renewed::kKept;
    if (StartDay(folder_, name_, now)) return Renewed::kRenewed;
    ReportLogLoss(path_, std::strerror(errno));
    return Renewed::kCannotRestart;
  }
  if (!exists) return Renewed::kOff;
  if (static_cast<std::uintmax_t>(st.st_size) <= kLogRollSize) return Renewed::kKept;
  if (renewal_ == Renewal::kDelete) {
    folder_.Remove(name_);
    return Renewed::kOff;
  }
  const std::string rolled = rolledName_ ? NameOf(rolledName_(now)) : std::string();
  // A roll-over in the same second finds the name taken: keep the old file.
  if (rolled.empty() || IsFile(folder_, rolled)) return Renewed::kKept;
  if (!folder_.Rename(name_, rolled)) return Renewed::kKept;
  // The new log keeps who may read and write it of the access the old one
  // had, and the folder gives the others theirs (shared_folder.h); the old
  // one is whoever's laid it, and its other bits (set-id, sticky, execute)
  // are never taken over. One the operator made read-only stays so.
  const bool readOnly = (st.st_mode & 0222) == 0;
  const mode_t mode = readOnly ? (st.st_mode & 0444) | S_IRUSR : (st.st_mode & 0666) | S_IRUSR | S_IWUSR;
  const platform::OpenedFile opened = folder_.Open(name_, O_WRONLY | O_CREAT, platform::Owners::Any, mode);
  if (!opened.fd) {
    // The old lines are under the rolled name; no new one can follow them.
    ReportLogLoss(path_, "the file after a roll-over cannot be made: " + Refusal(opened));
    return Renewed::kCannotCreate;
  }
  return Renewed::kRenewed;
}

bool SwitchedLog::Write(const std::string& bytes) const {
  platform::OpenedFile opened = folder_.Open(name_, O_WRONLY | O_APPEND, platform::Owners::Any);
  if (!opened.fd) {
    // No file, or one this process may not write: the operator's switch.
    const int error = opened.error;
    if (opened.foreign == platform::OpenedFile::Foreign::No && !opened.notRegular &&
        (error == ENOENT || error == EACCES || error == EPERM || error == EROFS))
      return false;
    ReportLogLoss(path_, Refusal(opened));
    return false;
  }
  struct stat st {};
  // The Windows read-only attribute: no write bit at all, which root could
  // otherwise write.
  if (::fstat(opened.fd.get(), &st) != 0 || (st.st_mode & 0222) == 0) return false;
  // From here on a failure is not the operator's switch but a lost line.
  // Appended through the descriptor itself: a stream would first ask where
  // the end is and how the file is buffered.
  platform::FileDescriptor fd = std::move(opened.fd);
  bool ok = platform::WriteAll(fd.get(), bytes.data(), bytes.size());
  int error = ok ? 0 : errno;
  if (!fd.Close() && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) ReportLogLoss(path_, std::strerror(error));
  return ok;
}

}  // namespace support
