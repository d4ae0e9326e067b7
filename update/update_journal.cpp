#include "update/update_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/fd_write.h"
#include "platform/field_line.h"
#include "platform/file_replace.h"
#include "update/bounded_read.h"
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
  const std::optional<std::string> read =
      file.fd ? ReadAllWithin(file.fd.get(), kRecordLimit, &left.tooLarge) : std::nullopt;
  if (!read) {
    left.readable = false;
    return left;
  }
  std::string text = *read;
  // The last line, cut short, was written before a change that was never made.
  text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  std::size_t from = 0;
  bool first = true;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    const std::string line = text.substr(from, end - from);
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
      return left;
    }
    left.records.push_back(std::move(*record));
  }
  return left;
}

bool UpdateJournal::RemoveLeft(const std::string& installRoot) { return RemoveRecord(PathFor(installRoot)); }

}  // namespace update
