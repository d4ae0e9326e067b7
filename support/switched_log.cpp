#include "support/switched_log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/log_loss.h"
#include "platform/fd_write.h"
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

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates (or empties) the file with the first line of its day.
bool StartDay(const std::string& path, const LocalTime& now) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  platform::GiveToFolderOwner(path);
  out << DayStamp(now) << "\r\n";
  return static_cast<bool>(out.flush());
}

// The first line's first ten bytes at most (the date of a day log), read
// without a stream; empty when the file cannot be read.
std::string FirstLineStart(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char head[10];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = read(fd, head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  const std::string_view start(head, got);
  return std::string(start.substr(0, start.find('\n')));
}

}  // namespace

SwitchedLog::SwitchedLog(std::string path, Renewal renewal,
                         std::function<std::string(const LocalTime&)> rolledName)
    : path_(std::move(path)), renewal_(renewal), rolledName_(std::move(rolledName)) {}

bool SwitchedLog::On() const { return IsFile(path_); }

SwitchedLog::Renewed SwitchedLog::Renew(const LocalTime& now) {
  struct stat st {};
  const bool exists = stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (renewal_ == Renewal::kDaily) {
    if (!exists) {
      if (StartDay(path_, now)) return Renewed::kRenewed;
      ReportLogLoss(path_, std::strerror(errno));
      return Renewed::kCannotCreate;
    }
    if (FirstLineStart(path_) == DayStamp(now)) return Renewed::kKept;
    if (StartDay(path_, now)) return Renewed::kRenewed;
    ReportLogLoss(path_, std::strerror(errno));
    return Renewed::kCannotRestart;
  }
  if (!exists) return Renewed::kOff;
  if (static_cast<std::uintmax_t>(st.st_size) <= kLogRollSize) return Renewed::kKept;
  if (renewal_ == Renewal::kDelete) {
    unlink(path_.c_str());
    return Renewed::kOff;
  }
  const std::string rolled = rolledName_ ? rolledName_(now) : std::string();
  // A roll-over in the same second finds the name taken: keep the old file.
  if (rolled.empty() || IsFile(rolled)) return Renewed::kKept;
  if (rename(path_.c_str(), rolled.c_str()) != 0) return Renewed::kKept;
  if (FILE* f = fopen(path_.c_str(), "wb")) {
    fclose(f);
    // The new log keeps the access the operator gave the old one.
    chmod(path_.c_str(), st.st_mode & 07777);
    platform::GiveToFolderOwner(path_);
  }
  return Renewed::kRenewed;
}

bool SwitchedLog::Write(const std::string& bytes) const {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) return false;
  // The Windows read-only attribute: no write bit at all. access() alone
  // would let root write a read-only log.
  if ((st.st_mode & 0222) == 0 || access(path_.c_str(), W_OK) != 0) return false;
  // From here on a failure is not the operator's switch but a lost line.
  // Appended through the descriptor itself: a stream would first ask where
  // the end is and how the file is buffered.
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    ReportLogLoss(path_, std::strerror(errno));
    return false;
  }
  bool ok = platform::WriteAll(fd, bytes.data(), bytes.size());
  int error = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) ReportLogLoss(path_, std::strerror(error));
  return ok;
}

}  // namespace support
