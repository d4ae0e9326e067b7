#pragma once
// The log files the libraries keep of their own (the card library's trace
// and online-authorisation logs, the PIN pad's log, the signer's day logs):
// opened, appended to and closed at each record, so that an operator may
// create, delete, empty or make one read-only at any time and the next
// record follows that change. A read-only file (no write bit at all, the
// Windows attribute) is never written, also for root. The file is opened
// from its folder, opened once for each record, never through a link nor
// when another name leads to it (platform/shared_folder.h).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/shared_folder.h"

namespace support {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

LocalTime NowLocal();

// "2024/03/01 09:15:02 " (date with slashes, 24-hour time, one trailing
// space), the same under every process locale.
std::string LogStamp(const LocalTime& t);

// "YYYY-MM-DD-hh-mm-ss" of the time, for rolled-over names.
std::string RollStamp(const LocalTime& t);

// "YYYY-MM-DD", the first line of a day log.
std::string DayStamp(const LocalTime& t);

// Above this many bytes a log is renewed (a file of exactly this size is not).
constexpr std::uintmax_t kLogRollSize = 0x1E00000;

class SwitchedLog {
 public:
  // How the log is kept from growing without end.
  enum class Renewal {
    // On while its file exists. Above kLogRollSize the file is renamed to
    // the rolled name of the moment and a new empty one takes its place
    // (with the old one's read and write access, and what the folder gives
    // the others); a failed rename keeps the old file.
    kRollOver,
    // On while its file exists. Above kLogRollSize the file is deleted,
    // which switches the log off until the file is made again.
    kDelete,
    // Always on: the file of one day of the month, whose first line is the
    // date it was started (DayStamp); a file of another date, or none, is
    // started anew with today's date line.
    kDaily,
  };
  enum class Renewed { kKept, kRenewed, kOff, kCannotCreate, kCannotRestart };

  // `rolledName` gives the rolled-over file's path for a moment (kRollOver),
  // in the log's folder.
  SwitchedLog(std::string path, Renewal renewal,
              std::function<std::string(const LocalTime&)> rolledName = nullptr);

  const std::string& path() const { return path_; }
  // Whether the file exists.
  bool On() const;
  // Applies the renewal rule at `now`: kOff when a switched log's file does
  // not exist (or was just deleted); kCannotCreate / kCannotRestart when a
  // day log's file cannot be made, kCannotCreate also when the new file of
  // a roll-over cannot (the loss is told, as by Write).
  Renewed Renew(const LocalTime& now);
  // Appends `bytes` when the file exists and may be written; whether it was.
  bool Write(const std::string& bytes) const;

 private:
  std::string path_;
  std::string name_;
  platform::SharedFolder folder_;
  Renewal renewal_;
  std::function<std::string(const LocalTime&)> rolledName_;
};

}  // namespace support
