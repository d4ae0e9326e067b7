#pragma once
// Test helper: counts how often a file is replaced by a rename into its name,
// the way the registry store is written, from the helper's making on. A
// change that must be one write of the store shows here as one replacement.
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

namespace platform::testing {

class FileReplacements {
 public:
  explicit FileReplacements(const std::filesystem::path& file)
      : name_(file.filename().string()), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // The moves from the new text's own name too: the kernel merges an event
    // with the one queued just before it when the two are alike, and a
    // move out between keeps each move in its own event.
    if (fd_ >= 0) inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~FileReplacements() {
    if (fd_ >= 0) close(fd_);
  }
  FileReplacements(const FileReplacements&) = delete;
  FileReplacements& operator=(const FileReplacements&) = delete;

  // The replacements so far; -1 when they cannot be watched. The events of
  // a rename are queued before the rename returns.
  int Count() {
    if (fd_ < 0) return -1;
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        if ((event.mask & IN_MOVED_TO) && event.len > 0 && name_ == name) ++count_;
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    return count_;
  }

 private:
  std::string name_;
  int fd_;
  int count_ = 0;
};

}  // namespace platform::testing
