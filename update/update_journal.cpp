#include "update/update_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd_write.h"
#include "platform/file_replace.h"
#include "update/path_helpers.h"
#include "update/update_errors.h"

namespace update {

namespace {

constexpr char kName[] = "update-undo.journal";
constexpr char kFormat[] = "tuvak-update-journal 1";

std::string Encode(const std::string& field) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "=";
  for (const unsigned char c : field) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decode(const std::string& token) {
  if (token.empty() || token[0] != '=') return std::nullopt;
  std::string field;
  for (std::size_t i = 1; i < token.size(); ++i) {
    if (token[i] != '%') {
      field += token[i];
      continue;
    }
    if (i + 2 >= token.size()) return std::nullopt;
    const int high = HexDigit(token[i + 1]), low = HexDigit(token[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    field += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return field;
}

std::optional<JournalRecord> ParseLine(const std::string& line) {
  JournalRecord record;
  std::size_t from = 0;
  while (from <= line.size()) {
    const std::size_t blank = line.find(' ', from);
    const std::string token = line.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
    std::optional<std::string> field = Decode(token);
    if (!field) return std::nullopt;
    record.push_back(std::move(*field));
    if (blank == std::string::npos) break;
    from = blank + 1;
  }
  return record;
}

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
  std::string line;
  for (const std::string& field : record) line += (line.empty() ? "" : " ") + Encode(field);
  line += "\n";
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
  std::string text;
  if (!file.fd || !platform::ReadAll(file.fd.get(), text)) {
    left.readable = false;
    return left;
  }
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
    std::optional<JournalRecord> record = ParseLine(line);
    if (!record || record->empty()) {
      left.readable = false;
      return left;
    }
    left.records.push_back(std::move(*record));
  }
  return left;
}

bool UpdateJournal::RemoveLeft(const std::string& installRoot) { return RemoveRecord(PathFor(installRoot)); }

}  // namespace update
