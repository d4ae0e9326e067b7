#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/path_walk.h"

namespace platform {

namespace {

// Why a plain file found at the name is not written, or nothing.
std::string RefusedFile(const struct stat& st) {
  if (st.st_uid != ::geteuid()) return "it is a file of " + UserOf(st.st_uid) + "'s";
  if (st.st_nlink > 1) return "the file has another name too";
  return "";
}

}  // namespace

OutputPlace FindOutputPlace(const std::string& path) {
  OutputPlace place;
  WalkedPath walked = WalkPath(path);
  if (!walked.folder) {
    place.problem = walked.problem;
    return place;
  }
  // Replaced, not written: a name that is another name of some file
  // leaves that file as it is.
  const struct stat& st = walked.last.st;
  std::string why;
  if (walked.last.fd && S_ISDIR(st.st_mode))
    why = "it is a folder";
  else if (walked.last.fd && st.st_uid != ::geteuid())
    why = "it holds a file of " + UserOf(st.st_uid) + "'s";
  if (!why.empty()) {
    place.problem = why;
    return place;
  }
  place.held = PathOfDescriptor(walked.folder.get()) + "/" + walked.name;
  place.folder = std::move(walked.folder);
  place.name = std::move(walked.name);
  place.shown = std::move(walked.shown);
  return place;
}

FileDescriptor OpenOutputFile(const std::string& path, int flags, mode_t mode, std::string& problem) {
  WalkedPath walked = WalkPath(path);
  if (!walked.folder) {
    problem = walked.problem;
    return FileDescriptor();
  }
  // Looked at before it is opened, too: a system that keeps a process from
  // opening another user's file in a sticky folder would say only that it
  // may not.
  if (walked.last.fd && S_ISREG(walked.last.st.st_mode)) {
    if (const std::string why = RefusedFile(walked.last.st); !why.empty()) {
      problem = why;
      return FileDescriptor();
    }
  }
  OpenedFile opened = OpenRegularFileAt(walked.folder.get(), walked.name, flags, mode);
  if (!opened.fd) {
    problem = opened.notRegular ? std::string("it is no plain file") : std::strerror(opened.error);
    return FileDescriptor();
  }
  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) {
    problem = std::strerror(errno);
    return FileDescriptor();
  }
  if (const std::string why = RefusedFile(st); !why.empty()) {
    problem = why;
    return FileDescriptor();
  }
  return std::move(opened.fd);
}

}  // namespace platform
