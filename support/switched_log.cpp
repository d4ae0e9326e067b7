#include "support/switched_log.h"

#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace chip {

LocalTime NowLocal() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string LogStamp(const LocalTime& t) {
  // Formatted by hand: strftime's %X follows the locale ("09时15分02秒" under
  // zh_CN), and the host may have switched the process locale.
  char buf[64];
  snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
           t.minute, t.second);
  return buf;
}

std::string RollStamp(const LocalTime& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "%4.4d-%2.2d-%2.2d-%2.2d-%2.2d-%2.2d", t.year, t.month, t.day, t.hour,
           t.minute, t.second);
  return buf;
}

bool LogExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RollOverIfLarge(const std::string& path, const std::string& rolledPath) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  if (static_cast<std::uintmax_t>(st.st_size) <= kLogRollSize) return;
  // A roll-over in the same second finds the name taken: keep the old file.
  if (LogExists(rolledPath)) return;
  if (rename(path.c_str(), rolledPath.c_str()) != 0) return;
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fclose(f);
    // The new log keeps the access the operator gave the old one.
    chmod(path.c_str(), st.st_mode & 07777);
  }
}

bool AppendIfWritable(const std::string& path, const std::string& bytes) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // The Windows read-only attribute: no write bit at all. access() alone
  // would let root write a read-only log.
  if ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0) return false;
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (fclose(f) == 0) && ok;
  return ok;
}

}  // namespace chip
