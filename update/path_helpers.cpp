/*
 * Brings paths into one textual form, judges names and folders by that form or by what the file
 * system says, hashes files and removes folder trees. The checks on names work on text alone,
 * while link checks and path resolution ask the file system. Tree removal works from open folder
 * descriptors, so a path swapped midway does not redirect it. No state is kept between calls;
 * failures come back as false, an empty string or a negative number, except where Fail is called
 * with a text.
 */
#include "update/path_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "platform/folder_names.h"
#include "platform/hex_text.h"
#include "update/update_errors.h"

namespace update {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDriveRoot(const std::string& p) { return p.size() == 3 && IsAsciiLetter(p[0]) && p[1] == ':' && p[2] == '/'; }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The length is compared first because the unsigned subtraction would wrap for a suffix longer
// than the text.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Replaces every `what` by `with`, searching on from each hit.
void Fold(std::string& p, const std::string& what, const std::string& with) {
  // Searching again from the same place folds runs: "a///b" becomes "a//b", then "a/b". It ends
  // because both callers put in something shorter than they take out.
  for (std::size_t at = p.find(what); at != std::string::npos; at = p.find(what, at)) p.replace(at, what.size(), with);
}

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// Purely textual: "C:\a\.\b\" becomes "C:/a/b". A ".." in the middle stays, since resolving it by
// text would be wrong across a link.
std::string SimplifyPath(std::string p) {
  // Two leading backslashes survive, so "\\host\share" becomes "\\host/share" and cannot be
  // mistaken for a rooted path.
  const bool unc = StartsWith(p, "\\\\");
  for (std::size_t i = unc ? 2 : 0; i < p.size(); ++i)
    if (p[i] == '\\') p[i] = '/';
  Fold(p, "//", "/");
  Fold(p, "/./", "/");
  while (StartsWith(p, "/../")) p.erase(0, 3);
  if (StartsWith(p, "./")) p.erase(0, 2);
  // Only the dot goes here, because a root must keep its slash: "C:/." gives "C:/", not "C:".
  if (p == "/." || (p.size() == 4 && IsDriveRoot(p.substr(0, 3)) && p[3] == '.')) {
    p.pop_back();
    return p;
  }
  if (p.size() >= 2 && EndsWith(p, "/.")) p.erase(p.size() - 2);
  if (p == "/" || IsDriveRoot(p)) return p;
  if (EndsWith(p, "/")) p.pop_back();
  if (p == "/..") p = "/";
  return p;
}

int FileMd5Hex(std::string& out, const std::string& path, int size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const platform::FileDescriptor file(fd);
  return DescriptorMd5Hex(out, fd, size);
}

// Hashes at most `size` bytes from the descriptor's current position, which it moves. A size of
// zero or less gives the digest of no data, and a shorter file still returns 0. `out` is written
// only on success; -1 means the digest could not start, -2 that reading or hashing failed.
int DescriptorMd5Hex(std::string& out, int fd, int size) {
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return -1;
  long left = size > 0 ? size : 0;
  unsigned char block[2048];
  while (left > 0) {
    const std::size_t want = left < static_cast<long>(sizeof block) ? static_cast<std::size_t>(left) : sizeof block;
    const ssize_t got = ::read(fd, block, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -2;
    if (got == 0) break;  // the end of a shorter file
    if (EVP_DigestUpdate(ctx.get(), block, static_cast<std::size_t>(got)) != 1) return -2;
    left -= static_cast<long>(got);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != 16) return -2;
  out = platform::HexUpper(digest, length);
  return 0;
}

void MakeDirectory(const std::string& path) {
  const std::string simplified = SimplifyPath(path);
  if (::mkdir(simplified.c_str(), 0755) == 0) return;
  // Saved at once, since the stat in IsDirectory may overwrite errno before the message is built.
  const int error = errno;
  // Only a folder that is there already will do: a file of its name is no
  // folder to download into.
  if (error == EEXIST && IsDirectory(simplified)) return;
  Fail(Ansi(texts::kCannotMakeDirectory) + simplified + " : " + std::strerror(error));
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(SimplifyPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsAcceptedEntryName(const std::string& name) {
  const std::string p = SimplifyPath(name);
  if (p.empty() || p[0] == '/' || p[0] == '\\') return false;
  if (p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == ':') return false;
  std::size_t start = 0;
  // Whole components are compared, the last included: "a/.." is refused, "a..b" is accepted.
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (p.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool IsPlainVersionName(const std::string& version) {
  if (version.empty() || version == "." || version == "..") return false;
  for (char c : version)
    if (!(IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

bool IsUsableInstallRoot(const std::string& root) { return !root.empty() && root[0] == '/'; }

// Looks at each step below `root`, not at `root` itself: for "/opt/app" and "/opt/app/up/1" it
// checks "/opt/app/up", then "/opt/app/up/1". The prefix is compared as text, so both need the
// same form.
void RefuseLinkedFolders(const std::string& root, const std::string& folder) {
  if (folder.size() <= root.size() || folder.compare(0, root.size(), root) != 0) return;
  std::size_t at = root.size();
  while (at < folder.size()) {
    const std::size_t end = std::min(folder.find('/', at + 1), folder.size());
    const std::string step = folder.substr(0, end);
    struct stat st {};
    if (::lstat(step.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) Fail(Ansi(texts::kLinkedFolder) + step);
    at = end;
  }
}

// Resolves the longest part that exists and appends the rest unchanged. If "/opt/app" links to
// "/srv/app" and "new" is not there, "/opt/app/new/x" gives "/srv/app/new/x".
std::string ResolvedPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  std::string existing = path, rest;
  char resolved[PATH_MAX];
  while (!::realpath(existing.c_str(), resolved)) {
    if (errno != ENOENT) return std::string();
    const std::size_t slash = existing.rfind('/');
    const std::string name = existing.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::string();
    rest = "/" + name + rest;
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  std::string whole = resolved;
  // Joining would otherwise give two leading slashes.
  if (whole == "/" && !rest.empty()) return rest;
  return whole + rest;
}

bool NamesFile(const std::string& text, const std::string& file) {
  if (text == file) return true;
  const std::string resolved = ResolvedPath(file);
  return !resolved.empty() && ResolvedPath(text) == resolved;
}

bool LiesBelow(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  // The added slash keeps "/ab" from counting as below "/a".
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

namespace {

// RemoveTreeAt within the file system `device`.
bool RemoveTreeOn(int dir, const std::string& name, dev_t device) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
  // A folder on another file system is a mount point and is left with its contents.
  if (st.st_dev != device) return false;
  const OpenFolder inner = OpenFolderAt(dir, name);
  if (!inner) return errno == ENOENT;
  struct stat opened {};
  // Depth first, in the folder just looked at: another put in its place
  // meanwhile is left alone.
  if (::fstat(inner->get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return false;
  bool all = true;
  // The recursive call stands before `all`, so one failure does not stop the remaining entries
  // from being tried.
  for (const std::string& entry : NamesIn(inner->get())) all = RemoveTreeOn(inner->get(), entry, device) && all;
  return all && (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

}  // namespace

bool RemoveTree(const std::string& path) { return RemoveTreeAt(AT_FDCWD, path); }

OpenFolder OpenFolderAt(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_shared<const platform::FileDescriptor>(fd);
}

bool RemoveTreeAt(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return RemoveTreeOn(dir, name, st.st_dev);
}

// An unreadable folder looks empty here; RemoveTreeOn still reports failure then, as removing a
// folder that is not empty fails.
std::set<std::string> NamesIn(int dir) { return platform::NamesInFolder(dir).value_or(std::set<std::string>()); }

}  // namespace update
