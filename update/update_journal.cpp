#include "update/update_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/fd_write.h"
#include "platform/field_line.h"
#include "platform/file_replace.h"
#include "platform/regular_file.h"
#include "update/path_helpers.h"
#include "update/update_errors.h"

namespace update {

namespace {

constexpr char kName[] = "update-undo.journal";
constexpr char kFormat[] = "tuvak-update-journal 1";
// A run writes a line a change, its folders' names and the registration's
// keys: far less than this. A larger record is not read at all, so that
// whatever may write the install root cannot hold a repair on it.
constexpr std::size_t kRecordLimit = 64u << 20;
// Nor one of more fields than this (a field a quarter of a KiB on average
// at the largest record): each field read is kept with a few dozen bytes
// of its own (and the repair keeps some twice), so that a record of many
// small fields would cost many times its size.
constexpr std::size_t kFieldsPerRecordLimit = 256;

#ifdef TUVAK_UPDATE_CUT_OFF_POINTS
std::size_t& RecordLimitSet() {
  static std::size_t limit = kRecordLimit;
  return limit;
}
std::size_t RecordLimit() { return RecordLimitSet(); }
#else
constexpr std::size_t RecordLimit() { return kRecordLimit; }
#endif

// The record at `path` gone for good (a power cut does not bring it back):
// the run it kept is over.
bool RemoveRecord(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  return platform::SyncFolderOf(path);
}

[[noreturn]] void CannotWrite(const std::string& path, int error) {
  Fail(Ansi(texts::kCannotKeepUndoRecord) + path + " : " + std::strerror(error));
}

}  // namespace

std::string UpdateJournal::PathFor(const std::string& installRoot) { return SimplifyPath(installRoot + "/" + kName); }

UpdateJournal::UpdateJournal(const std::string& installRoot) : path_(PathFor(installRoot)) {
  fd_ = platform::FileDescriptor(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644));
  if (!fd_) CannotWrite(path_, errno);
  const std::string first = std::string(kFormat) + "\n";
  // The record is there, and found after a power cut, before any change.
  if (!platform::WriteAll(fd_.get(), first.data(), first.size()) || ::fdatasync(fd_.get()) != 0 ||
      !platform::SyncFolderOf(path_)) {
    const int error = errno;
    Remove();
    CannotWrite(path_, error);
  }
}

void UpdateJournal::Append(const JournalRecord& record) {
  const std::string line = platform::FieldLine(record) + "\n";
  if (!fd_ || !platform::WriteAll(fd_.get(), line.data(), line.size()) || ::fdatasync(fd_.get()) != 0)
    CannotWrite(path_, fd_ ? errno : EBADF);
}

bool UpdateJournal::Remove() {
  fd_ = platform::FileDescriptor();
  return RemoveRecord(path_);
}

std::optional<UpdateJournal::Left> UpdateJournal::Read(const std::string& installRoot) {
  const std::string path = PathFor(installRoot);
  platform::OpenedFile file = platform::OpenRegularFile(path, O_RDONLY);
  if (!file.fd && file.error == ENOENT && !file.notRegular) return std::nullopt;
  Left left;
  const std::optional<std::string> text =
      file.fd ? platform::ReadAllWithin(file.fd.get(), RecordLimit(), &left.tooLarge) : std::nullopt;
  if (!text) {
    left.readable = false;
    return left;
  }
  // The last line, cut short, was written before a change that was never
  // made. The lines are read where they lie in the text, and only once
  // their fields are counted.
  const std::string_view whole(*text);
  const std::string_view lines = whole.substr(0, whole.rfind('\n') == std::string_view::npos ? 0 : whole.rfind('\n') + 1);
  std::size_t fields = 0, count = 0;
  for (std::size_t from = 0; from < lines.size(); ++count) {
    const std::size_t end = lines.find('\n', from);
    fields += platform::FieldCountOf(lines.substr(from, end - from));
    from = end + 1;
  }
  if (fields > RecordLimit() / kFieldsPerRecordLimit) {
    left.tooLarge = true;
    left.readable = false;
    return left;
  }
  left.records.reserve(count);
  bool first = true;
  for (std::size_t from = 0; from < lines.size();) {
    const std::size_t end = lines.find('\n', from);
    const std::string_view line = lines.substr(from, end - from);
    from = end + 1;
    if (first) {
      first = false;
      if (line != kFormat) {
        left.readable = false;
        return left;
      }
      continue;
    }
    std::optional<JournalRecord> record = platform::FieldsOfLine(line);
    if (!record) {
      left.readable = false;
      left.records.clear();
      return left;
    }
    left.records.push_back(std::move(*record));
  }
  return left;
}

#ifdef TUVAK_UPDATE_CUT_OFF_POINTS
void UpdateJournal::SetRecordLimitForTesting(std::size_t limit) { RecordLimitSet() = limit ? limit : kRecordLimit; }
#endif

bool UpdateJournal::RemoveLeft(const std::string& installRoot) { return RemoveRecord(PathFor(installRoot)); }

}  // namespace update
