#include "platform/root_loads.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/codepage.h"
#include "platform/path_writers.h"
#include "platform/paths.h"

namespace platform {

std::string CheckedFile::AsAsked(std::string text) const {
  const std::string reached = Reached();
  if (reached == path) return text;
  for (std::size_t at = 0; (at = text.find(reached, at)) != std::string::npos; at += path.size())
    text.replace(at, reached.size(), path);
  return text;
}

namespace {

// The text that refuses `path` to root because of `writers` (who may write
// what, and what to do: run the HIS as that user and give root's commands
// with root's own programs, or give the files to root whole), in UTF-8.
std::string RootRefuses(const std::string& path, const PathWriters& writers) {
  std::string text = path + ": a process run as root loads and runs nothing another user may change";
  for (const std::string& said : writers.Said()) text += "\n  " + AnsiToUtf8(said);
  const std::optional<uid_t> one = writers.One();
  const std::optional<Account> account = one ? AccountOf(*one) : std::nullopt;
  const std::string user = account ? account->name : one ? std::to_string(*one) : std::string("that user");
  const std::string owned = one ? writers.users.at(*one).path : FolderOf(path);
  text += "\nWhat that user may change is that user's code, and the loader runs what lies beside a program before "
          "the program starts: root runs no program in a folder another user may write. Run the HIS as " +
          user +
          "; set and update that user's installation with root's own tuvak-reg and TuvakUpgrader, in a folder of "
          "root's (TuvakUpgrader --update runs that user's part as that user and shows its output escaped); or give "
          "the installation to root whole (chown -R root:root " +
          owned + ", with no write access for a group or others).";
  return text;
}

}  // namespace

CheckedFile CheckForRoot(const std::string& path) {
  CheckedFile checked;
  checked.path = path;
  PathWriters writers;
  CountedPath walked = WalkCountingWriters(path, writers);
  struct stat st {};
  const bool file = walked.object && ::fstat(walked.object.get(), &st) == 0 && S_ISREG(st.st_mode);
  // It loads its neighbours (a library's $ORIGIN, a program's libraries).
  if (file) CountFilesIn(walked.folder.get(), FolderOf(walked.path), writers);
  if (!writers.RootsAlone()) {
    checked.refusal = RootRefuses(path, writers);
    return checked;
  }
  // Nobody but root may make or change what is not there or is no file:
  // what loads it says why it cannot.
  if (file) checked.walked = walked.path;
  checked.looked = std::move(walked.looked);
  checked.rootsGroup = writers.rootsGroup;
  return checked;
}

namespace {

// Whether the folder lies on a file system that other machines may write
// (network and user-space ones), whose changes no watch here sees; also
// where that cannot be told.
bool WrittenElsewhere(const std::string& folder) {
  struct statfs system {};
  if (::statfs(folder.c_str(), &system) != 0) return true;
  constexpr unsigned long kElsewhere[] = {
      0x6969,       // NFS
      0x517B,       // SMB
      0xFF534D42,   // CIFS
      0xFE534D42,   // SMB2
      0x65735546,   // FUSE
      0x00C36400,   // Ceph
      0x5346414F,   // AFS
      0x6B414653,   // kAFS
      0x01021997,   // 9P
      0x73757245,   // Coda
      0x564C,       // NCP
      0x47504653,   // GPFS
      0x0BD00BD0,   // Lustre
  };
  for (const unsigned long type : kElsewhere)
    if (static_cast<unsigned long>(system.f_type) == type) return true;
  return false;
}

// The findings kept, and the watch of what they rest on.
class Findings {
 public:
  void Keep(const CheckedFile& checked) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A relative path names another file once the working folder changes.
    if (checked.walked.empty() || checked.rootsGroup || checked.path.empty() || checked.path[0] != '/') return;
    if (watch_ < 0) watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0) return;
    const std::string own = FolderOf(checked.walked);
    for (const auto& [folder, step] : checked.looked) {
      const int watched = WatchOf(folder, IN_ONLYDIR);
      if (watched < 0) return;
      Rests& on = rests_[watched];
      if (folder == own) on.everything = true;
      on.steps.insert(step);
    }
    // The file itself: a change through another name of it too.
    const int file = WatchOf(checked.walked, 0);
    if (file < 0) return;
    rests_[file].everything = true;
    kept_[checked.path] = checked.walked;
  }

  std::string Walked(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.empty()) return std::string();
    if (Changed()) {
      // Which finding rests on what changed is not worked out: all go.
      ::close(watch_);
      watch_ = -1;
      rests_.clear();
      kept_.clear();
      return std::string();
    }
    const auto found = kept_.find(path);
    return found == kept_.end() ? std::string() : found->second;
  }

 private:
  // What the findings rest on in one thing watched: all of it, or the
  // steps named (and the thing itself).
  struct Rests {
    bool everything = false;
    std::set<std::string> steps;
  };

  // The watch of `path`, what changes it or its entries; -1 where none can
  // be had or it lies where no watch sees every change.
  int WatchOf(const std::string& path, std::uint32_t only) {
    constexpr std::uint32_t kChanges = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_MASK_ADD;
    if (WrittenElsewhere(only ? path : FolderOf(path))) return -1;
    return ::inotify_add_watch(watch_, path.c_str(), kChanges | only);
  }

  // Whether anything a finding rests on changed since the watches began:
  // what the watch has seen is read, up to now; a lost event, or a watch
  // that cannot be read, counts as such a change.
  bool Changed() {
    alignas(inotify_event) char events[16384];
    for (;;) {
      const ssize_t got = ::read(watch_, events, sizeof events);
      if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      if (got == 0) return true;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) return true;
        const auto on = rests_.find(event->wd);
        if (on == rests_.end()) continue;
        if (on->second.everything || event->len == 0 || on->second.steps.count(event->name)) return true;
      }
    }
  }

  std::mutex mutex_;
  int watch_ = -1;
  std::map<int, Rests> rests_;
  std::map<std::string, std::string> kept_;
};

Findings& TheFindings() {
  static auto* findings = new Findings;
  return *findings;
}

}  // namespace

void KeepFinding(const CheckedFile& checked) { TheFindings().Keep(checked); }

std::string KeptFinding(const std::string& path) { return TheFindings().Walked(path); }

std::string WhyRootMayNotRunThisProgram() {
  if (::geteuid() != 0) return std::string();
  char target[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
    return std::string("cannot tell where this program lies (/proc/self/exe): ") +
           std::strerror(length < 0 ? errno : ENAMETOOLONG);
  const std::string path(target, static_cast<std::size_t>(length));
  const CheckedFile checked = CheckForRoot(path);
  if (!checked.refusal.empty()) return checked.refusal;
  struct stat running {}, found {};
  if (checked.walked.empty() || ::stat("/proc/self/exe", &running) != 0 ||
      ::lstat(checked.walked.c_str(), &found) != 0 || running.st_dev != found.st_dev || running.st_ino != found.st_ino)
    return path + ": the program running is no longer the file at its path; run it again";
  return std::string();
}

}  // namespace platform
