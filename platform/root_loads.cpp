#include "platform/root_loads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/codepage.h"
#include "platform/path_writers.h"
#include "platform/paths.h"

namespace platform {

std::string CheckedFile::Reached() const { return folder ? PathOfDescriptor(folder.get()) + "/" + name : path; }

std::string CheckedFile::AsAsked(std::string text) const {
  const std::string reached = Reached();
  if (reached == path) return text;
  for (std::size_t at = 0; (at = text.find(reached, at)) != std::string::npos; at += path.size())
    text.replace(at, reached.size(), path);
  return text;
}

namespace {

// The text that refuses `path` to root because of `writers` (who may write
// what, and what to do: run the process as that user, or give the files to
// root whole), in UTF-8.
std::string RootRefuses(const std::string& path, const PathWriters& writers) {
  std::string text = path + ": a process run as root loads and runs nothing another user may change";
  for (const std::string& said : writers.Said()) text += "\n  " + AnsiToUtf8(said);
  const std::optional<uid_t> one = writers.One();
  const std::optional<Account> account = one ? AccountOf(*one) : std::nullopt;
  const std::string user = account ? account->name : one ? std::to_string(*one) : std::string("<user>");
  const std::string owned = one ? writers.users.at(*one).path : FolderOf(path);
  text += "\nWhat that user may change is that user's code: run the program as that user (runuser --pty -u " + user +
          " -- ...), or give the installation to root whole (chown -R root:root " + owned +
          ", with no write access for a group or others) and run it as root.";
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
  if (!file) return checked;
  checked.folder = std::move(walked.folder);
  checked.name = walked.name;
  return checked;
}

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
  if (!checked.folder || ::stat("/proc/self/exe", &running) != 0 ||
      ::fstatat(checked.folder.get(), checked.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
      running.st_dev != found.st_dev || running.st_ino != found.st_ino)
    return path + ": the program running is no longer the file at its path; run it again";
  return std::string();
}

}  // namespace platform
