#include "platform/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/fd_write.h"
#include "platform/file_replace.h"
#include "platform/path_walk.h"

namespace platform {

namespace {

// Why what a name holds (`st`) is not written or replaced, or nothing.
std::string Refused(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO";
  if (S_ISSOCK(st.st_mode)) return "it is a socket";
  if (!S_ISREG(st.st_mode)) return "it is no plain file";
  if (st.st_uid != ::geteuid()) return "it is a file of " + UserOf(st.st_uid) + "'s";
  if (st.st_nlink > 1) return "the file has another name too";
  return "";
}

// The lock a placed file is held by while its writer runs: a write lock of
// the open file itself, which only a user who may write the file can take.
bool LockForWriting(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether a writer holds the file open in `fd` (opened for reading) locked.
bool HeldByAWriter(int fd) {
  struct flock lock {};
  // A read lock another user may take conflicts with no reading.
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(::rand());
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

// A fresh name beside `name` in `folder` that `make` (0 or errno) gives to
// something: the name, or empty (errno set) when none could be had.
template <typename Make>
std::string FreshName(const std::string& name, Make make) {
  for (int tries = 0; tries < 100; ++tries) {
    // The shape of a replacement's temporary file (file_replace.h), which
    // the clean-ups of a killed run's leftovers know.
    std::string fresh = name + ".tmp" + RandomSuffix();
    const int error = make(fresh);
    if (error == 0) return fresh;
    if (error != EEXIST) {
      errno = error;
      return "";
    }
  }
  errno = EEXIST;
  return "";
}

#ifdef TUVAK_OUTPUT_FILE_MOMENTS
std::function<void()>& BeforeOpen() {
  static std::function<void()> action;
  return action;
}

bool& WithoutExchangeNorNamelessFiles() {
  static bool without = false;
  return without;
}
#endif

// A fresh file in `folder` with no name, where the file system makes one
// (else an answer of errno EOPNOTSUPP, EISDIR or EINVAL).
FileDescriptor NamelessFileIn(int folder) {
#ifdef TUVAK_OUTPUT_FILE_MOMENTS
  if (WithoutExchangeNorNamelessFiles()) {
    errno = EOPNOTSUPP;
    return FileDescriptor();
  }
#endif
  return FileDescriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

bool ExchangeNames(int folder, const std::string& one, const std::string& other) {
#ifdef TUVAK_OUTPUT_FILE_MOMENTS
  if (WithoutExchangeNorNamelessFiles()) {
    errno = EINVAL;
    return false;
  }
#endif
  return ::renameat2(folder, one.c_str(), folder, other.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fresh_) Discard();
}

void OutputFile::Discard() {
  if (!temporary_.empty()) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
  temporary_.clear();
  fresh_.Close();
}

bool OutputFile::Prepare(const std::string& path, mode_t mode, std::string& problem) {
  if (prepared_) {
    problem = std::strerror(EBUSY);
    return false;
  }
  WalkedPath walked = WalkPath(path);
  if (!walked.folder) {
    problem = walked.problem;
    return false;
  }
  if (walked.last.fd) {
    problem = Refused(walked.last.st);
    if (!problem.empty()) return false;
    // The file another run of a writer placed and still writes stays its.
    const FileDescriptor looked = OpenForReading(walked.last.fd.get());
    if (looked && HeldByAWriter(looked.get())) {
      problem = "a running program writes it";
      return false;
    }
    replacing_ = true;
    device_ = walked.last.st.st_dev;
    inode_ = walked.last.st.st_ino;
  }
  folder_ = std::move(walked.folder);
  name_ = std::move(walked.name);
  held_ = PathOfDescriptor(folder_.get());
  // Nameless until it is placed where the file system allows: a run that is
  // ended before leaves nothing behind. Where it does not, the fresh file
  // is made (and named) only when it is put; that it can be is asked now.
  fresh_ = NamelessFileIn(folder_.get());
  if (fresh_) {
    if (!LockForWriting(fresh_.get())) {
      problem = std::strerror(errno);
      fresh_.Close();
      return false;
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    problem = std::strerror(errno);
    return false;
  } else if (::faccessat(folder_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  mode_ = mode & 0666;
  prepared_ = true;
  return true;
}

bool OutputFile::Put(const std::string& content, std::string& problem) {
  if (!prepared_ || put_) {
    problem = std::strerror(EBADF);
    return false;
  }
  auto failed = [&](const std::string& why) {
    problem = why;
    Discard();
    return false;
  };
  if (!fresh_) {
    temporary_ = FreshName(name_, [&](const std::string& fresh) {
      fresh_ = FileDescriptor(
          ::openat(folder_.get(), fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      return fresh_ ? 0 : errno;
    });
    if (temporary_.empty() || !LockForWriting(fresh_.get())) return failed(std::strerror(errno));
  }
  const int fd = fresh_.get();
  if (!WriteAll(fd, content.data(), content.size()) || ::fchmod(fd, mode_) != 0 || ::fsync(fd) != 0)
    return failed(std::strerror(errno));
  const std::string laid = "something was laid at the name meanwhile";
  // A name of its own beside the name first, where it is to be exchanged
  // for the file looked at (an exchange takes two names).
  if (replacing_ && temporary_.empty()) {
    const std::string self = PathOfDescriptor(fd);
    temporary_ = FreshName(name_, [&](const std::string& fresh) {
      return ::linkat(AT_FDCWD, self.c_str(), folder_.get(), fresh.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
    if (temporary_.empty()) return failed(std::strerror(errno));
  }
  // Whether the name holds the very file looked at, still a plain file of
  // this user's with one name that no running writer holds.
  auto looked = [&](const std::string& at) {
    struct stat st {};
    return ::fstatat(folder_.get(), at.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device_ &&
           st.st_ino == inode_ && Refused(st).empty();
  };
  bool placed = false;
  if (replacing_) {
    if (ExchangeNames(folder_.get(), temporary_, name_)) {
      // What went out is the file looked at; anything else goes back.
      if (!looked(temporary_)) {
        if (!ExchangeNames(folder_.get(), temporary_, name_)) {
          // Our file keeps the name, what was laid the fresh one: neither is
          // lost, and the file is not ours to keep written.
          problem = laid + "; it is now at " + held_ + "/" + temporary_;
          temporary_.clear();
          fresh_.Close();
          return false;
        }
        return failed(laid);
      }
      placed = true;
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      // A file system that cannot exchange names: renamed over the file
      // looked at, when the name holds it still. Only the user who may
      // write the folder could lay something there between the look and
      // the rename, and in a sticky folder nobody but this user may rename
      // or remove that file.
      if (looked(name_)) {
        if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0)
          return failed(std::strerror(errno));
        // The fresh name is gone with the rename.
        temporary_.clear();
        placed = true;
      } else if (struct stat st {}; ::fstatat(folder_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return failed(laid);
      }
    } else if (errno != ENOENT) {
      return failed(std::strerror(errno));
    }
    // The file looked at went meanwhile: the name is placed as a free one.
  }
  if (placed) {
    // The file replaced, under the fresh name now, goes.
    if (!temporary_.empty()) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
  } else {
    // A link never takes a name that is in use.
    const bool linked = temporary_.empty()
                            ? ::linkat(AT_FDCWD, PathOfDescriptor(fd).c_str(), folder_.get(), name_.c_str(),
                                       AT_SYMLINK_FOLLOW) == 0
                            : RenameNoReplaceAt(folder_.get(), temporary_, folder_.get(), name_);
    if (!linked) return failed(errno == EEXIST ? laid : std::strerror(errno));
  }
  // The fresh name is gone: whatever has it from now on is not this one's.
  temporary_.clear();
  const FileDescriptor folder(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) static_cast<void>(::fsync(folder.get()));
  // Kept open, and so locked, for as long as this object lives.
  put_ = true;
  return true;
}

FileDescriptor OpenOutputFile(const std::string& path, int flags, mode_t mode, std::string& problem) {
  WalkedPath walked = WalkPath(path);
  if (!walked.folder) {
    problem = walked.problem;
    return FileDescriptor();
  }
  // Looked at before it is opened, too: a system that keeps a process from
  // opening another user's file in a sticky folder would say only that it
  // may not; and a FIFO or a device is never opened.
  if (walked.last.fd) {
    if (std::string why = Refused(walked.last.st); !why.empty()) {
      problem = std::move(why);
      return FileDescriptor();
    }
  }
#ifdef TUVAK_OUTPUT_FILE_MOMENTS
  if (const auto& action = BeforeOpen()) action();
#endif
  // What is at the name by now is opened only as it is: a link laid there
  // meanwhile is not followed, a FIFO or a device is not kept.
  OpenedFile opened = OpenRegularFileAt(walked.folder.get(), walked.name, flags, mode);
  if (!opened.fd) {
    problem = opened.notRegular        ? std::string("it is no plain file")
              : opened.error == ELOOP ? std::string("it is a link laid at the name meanwhile")
                                      : std::strerror(opened.error);
    return FileDescriptor();
  }
  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) {
    problem = std::strerror(errno);
    return FileDescriptor();
  }
  if (std::string why = Refused(st); !why.empty()) {
    problem = std::move(why);
    return FileDescriptor();
  }
  return std::move(opened.fd);
}

void SetBeforeOutputFileOpenForTesting(std::function<void()> action) {
#ifdef TUVAK_OUTPUT_FILE_MOMENTS
  BeforeOpen() = std::move(action);
#else
  static_cast<void>(action);
#endif
}

void SetWithoutExchangeNorNamelessFilesForTesting(bool without) {
#ifdef TUVAK_OUTPUT_FILE_MOMENTS
  WithoutExchangeNorNamelessFiles() = without;
#else
  static_cast<void>(without);
#endif
}

}  // namespace platform
