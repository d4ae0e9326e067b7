#include "platform/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <sstream>
#include <utility>
#include <vector>

namespace platform {

namespace {

// How many links a path may pass through, as the kernel allows.
constexpr int kMaxLinks = 40;
// How often a name on the way is looked at again, because another process
// made, removed or replaced it while it was looked at.
constexpr int kMaxLooksAgain = 1000;
// How many folders a walk holds open on its way down: a path of more names
// than any the counter uses is refused, not let run out of descriptors.
constexpr std::size_t kMaxFoldersHeld = 256;

std::deque<std::string> PartsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, '/'))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

std::string UserOf(uid_t uid) { return uid == 0 ? std::string("root") : "user " + std::to_string(uid); }

WalkedPath WalkPath(const std::string& path, const PathWalk& how) {
  WalkedPath walked;
  const auto fail = [&](std::string problem, int error) {
    walked.problem = std::move(problem);
    walked.error = error;
    walked.folder = FileDescriptor();
    return std::move(walked);
  };
  std::deque<std::string> rest = PartsOf(path);
  if (how.itself) rest.push_back(".");
  bool absolute = !path.empty() && path[0] == '/';
  const auto start = [&] {
    return FileDescriptor(absolute ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                   : ::openat(how.from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  };
  FileDescriptor folder = start();
  std::vector<std::string> folders;  // the held folder's path, from the start
  // The folders the walk came down through to the one held, held open:
  // ".." leads back to the one it came from, whatever another user who may
  // rename the held folder has moved it under since.
  std::vector<FileDescriptor> above;
  const auto where = [&](const std::string& name) {
    std::string at = absolute ? "/" : "";
    for (const std::string& f : folders) at += f + "/";
    return at + name;
  };
  const uid_t self = ::geteuid();
  int links = 0;
  int looksAgain = 0;
  while (folder && !rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    const bool last = rest.empty();
    if (!last && part == ".") continue;
    if (!last && part == "..") {
      if (!above.empty()) {
        folder = std::move(above.back());
        above.pop_back();
        folders.pop_back();
      } else if (!absolute) {
        // Above the folder the walk started from: its parent.
        folder = FileDescriptor(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        folders.push_back("..");
      }
      // The root's parent is the root.
      continue;
    }
    if (!last) {
      // A folder on the way, no link (O_NOFOLLOW opens a link itself, which
      // O_DIRECTORY refuses): held with one call. Anything else is looked
      // at below.
      FileDescriptor down(::openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
      if (down && above.size() < kMaxFoldersHeld) {
        above.push_back(std::move(folder));
        folder = std::move(down);
        folders.push_back(part);
        continue;
      }
    }
    // Looked at once: whether it is a link, whose, and where it leads are
    // of the one thing opened, even when another puts a link of its own at
    // the name meanwhile.
    LookedName looked = LookAtName(folder.get(), part);
    const bool there = static_cast<bool>(looked.fd);
    if (!there && looked.error != ENOENT)
      return fail("cannot reach " + where(part) + ": " + std::strerror(looked.error), looked.error);
    const struct stat& st = looked.st;
    if (there && S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return fail(path + " is a link loop: " + std::strerror(ELOOP), ELOOP);
      if (st.st_uid != 0 && st.st_uid != self && st.st_uid != how.alsoFollowed) {
        walked.othersLink = true;
        return fail(where(part) + " is a link of " + UserOf(st.st_uid) + "'s; a writer run as " + UserOf(self) +
                        " follows only links of its own or of root",
                    ELOOP);
      }
      if (how.linkLooked) how.linkLooked(folder.get(), part);
      std::string target;
      if (!ReadLinkText(looked, target)) {
        const int error = errno;
        return fail("cannot follow the link " + where(part) + ": " + std::strerror(error), error);
      }
      std::deque<std::string> led = PartsOf(target);
      // A link to nothing but "/" leads to the root itself.
      if (led.empty()) led.push_back(".");
      rest.insert(rest.begin(), led.begin(), led.end());
      if (target[0] == '/') {
        absolute = true;
        folders.clear();
        above.clear();
        folder = start();
      }
      continue;
    }
    if (last) {
      walked.shown = where(part);
      walked.name = part;
      walked.last = std::move(looked);
      walked.folder = std::move(folder);
      return walked;
    }
    if (there && !S_ISDIR(st.st_mode)) return fail("cannot reach " + where(part) + ": " + std::strerror(ENOTDIR), ENOTDIR);
    if (there) {
      if (above.size() >= kMaxFoldersHeld)
        return fail("cannot reach " + path + ": it has more than " + std::to_string(kMaxFoldersHeld) +
                        " folders on the way",
                    ENAMETOOLONG);
      // The folder looked at is the one held: no link put at its name since
      // leads the walk elsewhere.
      above.push_back(std::move(folder));
      folder = std::move(looked.fd);
      folders.push_back(part);
      continue;
    }
    // Missing: made, then looked at again, as it is now (another process
    // may make, remove or replace it meanwhile).
    if (!how.make) return fail("cannot reach " + where(part) + ": " + std::strerror(ENOENT), ENOENT);
    const int made = how.make(folder.get(), part);
    if (made != 0 && made != EEXIST)
      return fail("cannot make the folder " + where(part) + ": " + std::strerror(made), made);
    if (++looksAgain > kMaxLooksAgain)
      return fail("cannot reach " + where(part) + ": " + std::strerror(ENOENT), ENOENT);
    rest.push_front(part);
  }
  const int error = folder ? ENOENT : errno;
  return fail("cannot reach " + path + ": " + (folder ? "it names no file" : std::strerror(error)), error);
}

}  // namespace platform
