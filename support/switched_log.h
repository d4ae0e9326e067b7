#pragma once
// Log files that an operator switches on by creating them: written only when
// they already exist, rolled over above 30 MiB, one time stamp per record.
#include <cstdint>
#include <string>

namespace chip {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

LocalTime NowLocal();

// "2024/03/01 09:15:02 " (date with slashes, 24-hour time, one trailing
// space), the same under every process locale.
std::string LogStamp(const LocalTime& t);

// "YYYY-MM-DD-hh-mm-ss" of the time, for rolled-over names.
std::string RollStamp(const LocalTime& t);

// Above this many bytes a log is rolled over (a file of exactly this size is not).
constexpr std::uintmax_t kLogRollSize = 0x1E00000;

bool LogExists(const std::string& path);

// When the file is larger than kLogRollSize it is renamed to `rolledPath` and
// a new empty file is created in its place. A failed rename leaves it as it is.
void RollOverIfLarge(const std::string& path, const std::string& rolledPath);

// Appends `bytes` when the file exists and is writable (a read-only file is
// never written, also for root). Returns whether it was written.
bool AppendIfWritable(const std::string& path, const std::string& bytes);

}  // namespace chip
