#include "card/profile_string.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"
#include "platform/regular_file.h"

namespace chip {
namespace {
constexpr size_t kValueBuffer = 100;
constexpr size_t kValueCapacity = kValueBuffer - 1;  // the size the caller gives the system

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The lines of an initialisation file, each at most kMaxProfileLine bytes:
// a longer line is passed over whole, so neither its length nor a file
// without line ends can make the reader hold more.
class ProfileLines {
 public:
  // Opens only a regular file, without waiting: a FIFO, a device or a folder
  // of that name is no initialisation file.
  explicit ProfileLines(const std::string& path)
      : fd_(platform::OpenRegularFile(path, O_RDONLY | O_NOCTTY, 0, platform::Links::Followed).fd) {}
  ProfileLines(const ProfileLines&) = delete;
  ProfileLines& operator=(const ProfileLines&) = delete;

  bool opened() const { return static_cast<bool>(fd_); }

  // The next line that is not over-long, without its line end; false at
  // the end of the file.
  bool Next(std::string& line) {
    for (;;) {
      line.clear();
      bool overlong = false, any = false;
      for (;;) {
        if (at_ == size_ && !Fill()) {
          if (!any) return false;
          break;  // the last line, without a line end
        }
        any = true;
        const char* from = buffer_ + at_;
        const void* lineEnd = memchr(from, '\n', size_ - at_);
        const size_t n = lineEnd ? static_cast<const char*>(lineEnd) - from : size_ - at_;
        overlong = overlong || line.size() + n > kMaxProfileLine;
        if (overlong) {
          line.clear();
        } else {
          line.append(from, n);
        }
        at_ += n;
        if (lineEnd) {
          ++at_;
          break;
        }
      }
      if (!overlong) return true;
    }
  }

 private:
  bool Fill() {
    for (;;) {
      const ssize_t got = read(fd_.get(), buffer_, sizeof buffer_);
      if (got < 0 && errno == EINTR) continue;
      at_ = 0;
      size_ = got > 0 ? static_cast<size_t>(got) : 0;
      return got > 0;
    }
  }

  platform::FileDescriptor fd_;
  char buffer_[16384];
  size_t at_ = 0;
  size_t size_ = 0;
};
}  // namespace

std::optional<std::string> ReadProfileValue(const std::string& linuxPath,
                                            const std::string& section, const std::string& key) {
  ProfileLines in(linuxPath);
  if (!in.opened()) return std::nullopt;
  const std::string wantedSection = Trim(section), wantedKey = Trim(key);
  bool inSection = false, seenSection = false;
  std::string line;
  while (in.Next(line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      if (inSection) return std::nullopt;  // the key is not in the first section of that name
      const size_t close = t.find(']');
      const std::string name = Trim(t.substr(1, close == std::string::npos ? t.npos : close - 1));
      inSection = !seenSection && SameName(name, wantedSection);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos || !SameName(Trim(t.substr(0, eq)), wantedKey)) continue;
    std::string value = Trim(t.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

std::string ProfilePath(const std::string& windowsPath) {
  const bool drive = windowsPath.size() >= 2 && windowsPath[1] == ':';
  const bool rooted = !windowsPath.empty() && (windowsPath[0] == '/' || windowsPath[0] == '\\');
  if (drive || rooted) return platform::MapWindowsPath(windowsPath);
  const bool hasFolder = windowsPath.find_first_of("\\/") != std::string::npos;
  return platform::MapWindowsPath((hasFolder ? "" : "C:\\Windows\\") + windowsPath);
}

std::string CutOnCharacter(const std::string& text, size_t capacity) {
  const size_t limit = capacity == 0 ? 0 : capacity - 1;  // room for the terminator
  size_t end = 0;
  while (end < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[end]);
    const size_t width = c >= 0x81 && c <= 0xFE && end + 1 < text.size() ? 2 : 1;
    if (end + width > limit) break;
    end += width;
  }
  return text.substr(0, end);
}

int GetProfileString(const std::string& section, const std::string& key, std::string* value,
                     const std::string& file) {
  try {
    const auto found = ReadProfileValue(ProfilePath(file), section, key);
    const std::string text = found ? CutOnCharacter(*found, kValueCapacity) : std::string();
    if (value) *value = text;
    return static_cast<int>(text.size());
  } catch (...) {
    if (value) value->clear();
    return 0;
  }
}

}  // namespace chip
