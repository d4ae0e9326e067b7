#pragma once
// Opening a file by name only when it is a plain file: a FIFO or a device
// never blocks the caller in open or read, and a symbolic link is not
// followed unless the caller asks. Files the libraries keep in a shared data
// folder, and the files settings name, are opened this way.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// A file descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now: false (errno set) when the close reports an error, which
  // for a written file can be data the file system could not keep.
  bool Close();

 private:
  int fd_ = -1;
};

struct OpenedFile {
  FileDescriptor fd;        // open when a regular file was opened
  bool notRegular = false;  // the name holds a link, a FIFO, a folder, a socket or a device
  int error = 0;            // errno when not opened (ENOENT: nothing has the name)
  // A regular file that OpenSharedFile (shared_folder.h) found and did not
  // keep open: another name leads to it too, or it is another user's.
  enum class Foreign { No, Linked, OthersOwn };
  Foreign foreign = Foreign::No;
  bool made = false;  // OpenSharedFile made it
  // Why OpenSharedFile could not make it, where errno says too little.
  std::string problem;
};

// Whether a symbolic link at the name is followed: files of the libraries'
// own data folders never are; a file a setting names (an initialisation
// file) may be reached through one.
enum class Links { Refused, Followed };

// open(2) with `flags` plus O_NONBLOCK, O_NOCTTY and O_CLOEXEC (and
// O_NOFOLLOW unless links are followed), kept only when the opened file is a
// regular file (fstat of the descriptor opened).
// `mode` is used with O_CREAT.
OpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode = 0644, Links links = Links::Refused);
// The same of `name` in the folder open in `folder` (openat), never
// through a symbolic link.
OpenedFile OpenRegularFileAt(int folder, const std::string& name, int flags, mode_t mode = 0644);

// The whole content of an open file, read from its current offset; false
// (errno set) on a read error. A file that another user may lay where this
// process reads it (the registry store, a data folder's) is read with
// ReadAllWithin instead.
bool ReadAll(int fd, std::string& content);

// The whole content of the open file `fd`, read from its start, when it is
// at most `limit` bytes long. Its size is judged from fstat of the very
// descriptor before anything is read, so that no file, however large it
// says it is (a sparse one costs whoever lays it nothing), takes more than
// `limit` bytes of memory. Nothing (errno set) otherwise: EFBIG for a larger
// file (`tooLarge` set) and for one that grows while it is read, else the
// error of fstat or of the read. `size`, when given, gets the size fstat
// told.
std::optional<std::string> ReadAllWithin(int fd, std::size_t limit, bool* tooLarge = nullptr,
                                         off_t* size = nullptr);

// Whether `path` itself, not a link, leads to the regular file that `st`
// describes (no other file has taken its name since); NamesOpenFile: to the
// file open in `fd`.
bool NamesRegularFile(const std::string& path, const struct stat& st);
bool NamesOpenFile(const std::string& path, int fd);

// Up to `count` bytes at `offset` (0 at the file's end), leaving the file's
// offset alone; a read that a signal interrupted is made again. -1 (errno
// set) on a read error.
ssize_t ReadSomeAt(int fd, char* buffer, std::size_t count, off_t offset);

// Exactly `count` bytes at `offset`, leaving the file's offset alone (which
// a program that shares the open file may be writing at); false (errno set,
// EIO when the file ends first) when they cannot be read.
bool ReadAt(int fd, char* buffer, std::size_t count, off_t offset);

// The path by which the file or folder open in `fd` is reached again (its
// entry in /proc/self/fd): that very one, whatever its name leads to by
// then. A name in an open folder is that path, "/" and the name.
std::string PathOfDescriptor(int fd);
// The file open in `fd` (one opened only to be looked at, O_PATH, too)
// opened anew for reading: the same file, whatever its name leads to by
// then. Not open (errno set) when it cannot be.
FileDescriptor OpenForReading(int fd);

}  // namespace platform
