#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/debug_output.h"
#include "platform/fd_write.h"
#include "platform/file_replace.h"
#include "platform/hex_text.h"
#include "platform/lock_file.h"
#include "platform/path_walk.h"
#include "platform/paths.h"
#include "platform/registry_moments.h"
#include "platform/regular_file.h"
#include "platform/writers_lock.h"

namespace platform::registry {
namespace {

std::atomic<int> g_openKeys{0};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

const char* HiveName(Hive h) { return h == Hive::ClassesRoot ? "HKCR" : "HKLM"; }

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// A member's name where the tree keeps it, without a copy.
std::string_view MemberName(const Json::ValueIteratorBase& it) {
  const char* end = nullptr;
  const char* begin = it.memberName(&end);
  return begin ? std::string_view(begin, static_cast<size_t>(end - begin)) : std::string_view();
}

// The store's names (of hives, keys and values, and its own "keys" and
// "values") match without regard to case. Where two members of an object
// differ only in case (a store edited by hand or written by another tool),
// the first in the order of their names is the one: every read, and every
// write, takes that one, so that a write is what the next read finds.

// Finds a member of a JSON object by name without regard to case.
const Json::Value* FindNoCase(const Json::Value& obj, std::string_view name) {
  if (!obj.isObject()) return nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (EqualNoCase(MemberName(it), name)) return &*it;
  }
  return nullptr;
}

// The member that FindNoCase finds, made under `name` when there is none.
// Throws when `obj` is neither an object nor null.
Json::Value& MemberNoCase(Json::Value& obj, std::string_view name) {
  if (obj.isObject())
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (EqualNoCase(MemberName(it), name)) return *it;
  return obj[std::string(name)];
}

// Removes every member named `name` without regard to case, so that no
// other is found in its place.
void RemoveNoCase(Json::Value& obj, std::string_view name) {
  std::vector<std::string> names;
  if (obj.isObject())
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (EqualNoCase(MemberName(it), name)) names.push_back(it.name());
  for (const std::string& n : names) obj.removeMember(n);
}

std::vector<uint8_t> FromHex(const std::string& s) {
  std::vector<uint8_t> d;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  for (size_t i = 0; i + 1 < s.size(); i += 2) d.push_back(static_cast<uint8_t>(nib(s[i]) << 4 | nib(s[i + 1])));
  return d;
}

// A JSON string's text where the tree keeps it; other kinds as their text.
template <typename F>
auto WithText(const Json::Value& j, F use) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (j.isString() && j.getString(&begin, &end)) return use(std::string_view(begin, static_cast<size_t>(end - begin)));
  const std::string text = j.asString();
  return use(std::string_view(text));
}

Value ValueFromJsonUnchecked(const Json::Value& j) {
  Value v;
  static constexpr char kType[] = "type";
  const Json::Value* typeName = j.find(kType, kType + sizeof kType - 1);
  auto type = typeName ? WithText(*typeName, [](std::string_view name) { return ParseTypeName(name); })
                       : std::optional<uint32_t>(kSz);
  v.type = type ? *type : kNone;
  const Json::Value& data = j["data"];
  switch (v.type) {
    case kSz:
    case kExpandSz:
      return Value::String(WithText(data, [](std::string_view text) { return Utf8ToAnsi(text); }), v.type);
    case kDword:
      return Value::Dword(data.asUInt());
    case kQword: {
      uint64_t q = data.asUInt64();
      v.data.resize(8);
      std::memcpy(v.data.data(), &q, 8);
      return v;
    }
    case kMultiSz: {
      for (const auto& s : data) {
        std::string n = WideToNarrow(Utf8ToWide(s.asString()));
        v.data.insert(v.data.end(), n.begin(), n.end());
        v.data.push_back(0);
      }
      v.data.push_back(0);
      return v;
    }
    default:
      v.data = FromHex(data.asString());
      return v;
  }
}

// A value whose entry has the wrong shape (edited by hand) reads as REG_NONE
// without data rather than throwing out of the caller.
Value ValueFromJson(const Json::Value& j) {
  try {
    return ValueFromJsonUnchecked(j);
  } catch (const std::exception&) {
    return Value{};
  }
}

Json::Value ValueToJson(const Value& v) {
  Json::Value j;
  j["type"] = TypeName(v.type);
  switch (v.type) {
    case kSz:
    case kExpandSz:
      j["data"] = WideToUtf8(NarrowToWide(v.Text()));
      break;
    case kDword: {
      uint32_t d = 0;
      std::memcpy(&d, v.data.data(), std::min<size_t>(4, v.data.size()));
      j["data"] = d;
      break;
    }
    case kQword: {
      uint64_t q = 0;
      std::memcpy(&q, v.data.data(), std::min<size_t>(8, v.data.size()));
      j["data"] = Json::UInt64(q);
      break;
    }
    case kMultiSz: {
      j["data"] = Json::Value(Json::arrayValue);
      std::string cur;
      for (size_t i = 0; i < v.data.size(); ++i) {
        if (v.data[i] == 0) {
          if (cur.empty()) break;
          j["data"].append(WideToUtf8(NarrowToWide(cur)));
          cur.clear();
        } else {
          cur.push_back(static_cast<char>(v.data[i]));
        }
      }
      break;
    }
    default:
      j["data"] = HexLower(v.data.data(), v.data.size());
  }
  return j;
}

// The parsed store, re-read when the file changes: another inode (replaced
// by a rename), another size or another modification time to the
// nanosecond. Readers share the parsed tree, which is never changed once
// loaded; a reload or a write of our own puts a new tree in its place.
struct Cache {
  std::mutex mu;
  std::string path;
  struct timespec mtime {};
  struct timespec ctime {};  // also moves on a change of access rights
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  std::shared_ptr<const Json::Value> root;
  std::string problem;  // why the file does not parse; empty when it does
};

Cache& TheCache() {
  static Cache* c = new Cache;  // lives for the process; never destroyed under a late reader
  return *c;
}

const std::shared_ptr<const Json::Value>& EmptyStore() {
  static const auto* empty = new std::shared_ptr<const Json::Value>(std::make_shared<Json::Value>(Json::objectValue));
  return *empty;
}

bool SameFile(const Cache& c, const std::string& path, const struct stat& st) {
  return c.root && path == c.path && st.st_dev == c.dev && st.st_ino == c.ino && st.st_size == c.size &&
         st.st_mtim.tv_sec == c.mtime.tv_sec && st.st_mtim.tv_nsec == c.mtime.tv_nsec &&
         st.st_ctim.tv_sec == c.ctime.tv_sec && st.st_ctim.tv_nsec == c.ctime.tv_nsec;
}

void Remember(Cache& c, const std::string& path, const struct stat& st, std::shared_ptr<const Json::Value> root,
              std::string problem) {
  c.root = std::move(root);
  c.problem = std::move(problem);
  c.path = path;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  c.size = st.st_size;
  c.mtime = st.st_mtim;
  c.ctime = st.st_ctim;
}

enum class Parsed { Missing, Ok, Damaged };

// How deep the reader follows a store's nesting, its members counted from
// the root: deeper is refused as damaged, so that no file can drive its
// recursion off the stack. jsoncpp's own default, so that every tool of an
// installation reads what another writes.
constexpr int kReadDepth = 1000;
// A key n levels below its hive lies 2 + 2n deep (the root, the hive, then
// "keys" and the key at each level), and its deepest member 4 below it
// ("values", the value, its "data" list, a text in the list): the deepest
// key whose every value the reader reads back.
constexpr std::size_t kDeepestKey = (kReadDepth - 2 - 4) / 2;

// A change whose result the store's reader could not read back; the change
// is refused before anything is written or built.
class Unreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why the store's path cannot hold a store: it names a folder or another
// thing than a plain file (a device, which a write would replace); empty
// when it is a file or nothing.
std::string UnusableStorePath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  if (S_ISDIR(st.st_mode)) return path + " is a folder, not a store file";
  if (!S_ISREG(st.st_mode)) return path + " is not a plain file";
  return "";
}

// Why the store file at `path` was not opened as one: what its name holds
// in place of a plain file, said as the look above says it, or why it could
// not be opened. A writer (`links` Refused) opens the file its path's links
// led to: a link there now was put in its place.
std::string OpenRefused(const std::string& path, const OpenedFile& opened, Links links) {
  if (opened.error == ELOOP)
    return links == Links::Refused ? path + " became a link while it was written"
                                   : path + " is a link loop: " + std::strerror(ELOOP);
  if (opened.notRegular) {
    std::string why = UnusableStorePath(path);
    return why.empty() ? path + " is not a plain file" : why;
  }
  return "cannot read " + path + ": " + std::strerror(opened.error);
}

// The most of a store file that is read. An installation's store (its
// settings and the registrations of its components) takes a few tens of
// KiB at most; a store that holds a key as deep as the store keeps them
// (kDeepestKey), indented as the writer writes it, takes about 3 MiB.
// Whoever may write the store's folder (the HIS's user, in the layout an
// installation makes) can lay a file of any size there, sparse at no cost:
// a larger one is refused before any of it is read, so that no reader,
// root's or a HIS's, takes more memory for it than this and the tree parsed
// from it (up to some fifty times its size). A writer never makes a larger
// store.
constexpr std::size_t kStoreLimit = 4u << 20;

// Reads the store from the store file open in `fd` (at `path`, for the
// messages). A file that is not a store (half written, edited by hand,
// nested past the parser's limit, larger than any store) is Damaged, with
// the reason in `problem`; it never throws.
Parsed ParseOpened(int fd, const std::string& path, Json::Value& root, std::string& problem) {
  bool tooLarge = false;
  off_t size = 0;
  const std::optional<std::string> read = ReadAllWithin(fd, kStoreLimit, &tooLarge, &size);
  if (!read) {
    if (tooLarge)
      problem = path + " is larger than a store can be: " + std::to_string(size) +
                " bytes, where a store is read up to " + std::to_string(kStoreLimit);
    else if (errno == EFBIG)
      problem = "cannot read " + path + ": it grew while it was read";
    else
      problem = "cannot read " + path + ": " + std::strerror(errno);
    return Parsed::Damaged;
  }
  const std::string& text = *read;
  Json::CharReaderBuilder b;
  b["stackLimit"] = kReadDepth;
  std::string errs;
  try {
    const std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errs)) {
      problem = path + " does not parse: " + errs;
      return Parsed::Damaged;
    }
  } catch (const std::exception& e) {
    problem = path + " does not parse: " + e.what();
    return Parsed::Damaged;
  }
  if (!root.isObject()) {
    problem = path + " does not parse: not a JSON object";
    return Parsed::Damaged;
  }
  return Parsed::Ok;
}

// Reads the store file at `path`, as ParseOpened; `read`, when given, gets
// the state of the file read. A folder or a device at the name is refused by
// a look, and not opened; what takes the name after the look is refused by
// the open, which waits for no writer of a FIFO and reads only a plain file.
Parsed ParseFile(const std::string& path, Json::Value& root, std::string& problem, Links links,
                 struct stat* read = nullptr) {
  problem = UnusableStorePath(path);
  if (!problem.empty()) return Parsed::Damaged;
  Reach(Moment::StoreLooked, AT_FDCWD, path.c_str());
  const OpenedFile store = OpenRegularFile(path, O_RDONLY, 0, links);
  if (!store.fd) {
    if (store.error == ENOENT) return Parsed::Missing;
    problem = OpenRefused(path, store, links);
    return Parsed::Damaged;
  }
  if (read && ::fstat(store.fd.get(), read) != 0) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return Parsed::Damaged;
  }
  return ParseOpened(store.fd.get(), path, root, problem);
}

// The store as it is now, parsed again only when the file changed.
std::shared_ptr<const Json::Value> LoadStore() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  std::string path = StorePath();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    const int error = errno;
    c.root.reset();
    c.path.clear();
    // A store name that leads round a loop of links is no missing store: it
    // reads as empty, and says why.
    std::string problem = error == ELOOP ? path + " is a link loop: " + std::strerror(error) : "";
    if (!problem.empty() && problem != c.problem) OutputDebugStringA("registry store: " + problem);
    c.problem = std::move(problem);
    return EmptyStore();
  }
  if (!SameFile(c, path, st)) {
    auto root = std::make_shared<Json::Value>();
    std::string problem;
    // Remembered as the file that was read, or, where none was, as looked at.
    struct stat read = st;
    if (ParseFile(path, *root, problem, Links::Followed, &read) != Parsed::Ok) {
      *root = Json::Value(Json::objectValue);
      // Once per damaged state of the file, not per read.
      if (!problem.empty()) OutputDebugStringA("registry store: " + problem);
    }
    Remember(c, path, read, std::move(root), std::move(problem));
  }
  return c.root;
}

const Json::Value* FindKey(const Json::Value& store, Hive hive, std::string_view path) {
  const Json::Value* node = FindNoCase(store, HiveName(hive));
  if (!node) return nullptr;
  for (const auto& part : SplitPath(path)) {
    const Json::Value* keys = FindNoCase(*node, "keys");
    if (!keys) return nullptr;
    node = FindNoCase(*keys, part);
    if (!node) return nullptr;
  }
  return node;
}

thread_local std::string t_writeProblem;

void SetWriteProblem(std::string problem) { t_writeProblem = std::move(problem); }

// How long a change waits for another process's change of the store: a
// change takes milliseconds, so a holder past this has hung.
constexpr std::chrono::seconds kStoreLockWait(30);

// The store's text replaces the store (`held`, the file its path names) in
// one step: a crash leaves the old store or the new one, never a part. The
// store keeps its access bits and, written by root, its owner, so that a
// store a site gave or opened to the HIS's user stays theirs to write.
// False (errno set) when it cannot; ESTALE when `stillHeld`, asked last
// before the rename, said no.
bool ReplaceStore(const std::string& path, int held, const std::string& text,
                  const std::function<bool()>& stillHeld) {
  struct stat st {};
  if (::fstat(held, &st) != 0) return false;
  return ReplaceFileWith(
      path, st, [&](int fd) { return WriteAll(fd, text.data(), text.size()); }, stillHeld);
}

// The store file that a write at the store's path changes, and the folder
// it lies in, held open.
struct StoreFile {
  FileDescriptor folder;
  std::string shown;  // the file's path as it was found, with no link on it
  // The name every step of the write uses: through the held folder where the
  // system lets a process name its open folders, so that a folder on the way
  // that is replaced by a link meanwhile leads the write nowhere else.
  std::string path;
  // The file's path as the write names it, and as its messages say it.
  std::string ShownProblem(std::string problem) const {
    const std::string named = path.substr(0, path.rfind('/') + 1);
    const std::string said = shown.substr(0, shown.rfind('/') + 1);
    if (named == said) return problem;
    for (std::size_t at = problem.find(named); at != std::string::npos; at = problem.find(named, at + said.size()))
      problem.replace(at, named.size(), said);
    return problem;
  }
};

// Finds the store file of the store's path, one name at a time from the
// root (or the working folder), holding each folder open as it is reached
// (platform/path_walk.h): a symbolic link anywhere on the way, the store's
// own name too, is followed only where it belongs to root or to the
// writer's own user. A link at the store's own name leads to the file that
// is changed, so that the link stays; missing folders on the way are made,
// for the store's first write. Nothing, with `problem` set, when the store
// cannot be reached so.
std::optional<StoreFile> StoreFileOf(const std::string& named, std::string& problem) {
  static const bool foldersByNumber = ::access("/proc/self/fd", X_OK) == 0;
  PathWalk how;
  how.make = [](int folder, const std::string& name) {
    return ::mkdirat(folder, name.c_str(), 0755) == 0 ? 0 : errno;
  };
  how.linkLooked = [](int folder, const std::string& name) { Reach(Moment::LinkLooked, folder, name.c_str()); };
  WalkedPath walked = WalkPath(named, how);
  if (!walked.folder) {
    problem = std::move(walked.problem);
    return std::nullopt;
  }
  StoreFile file;
  file.shown = walked.shown;
  file.path = foldersByNumber ? PathOfDescriptor(walked.folder.get()) + "/" + walked.name
                              : walked.shown;
  file.folder = std::move(walked.folder);
  return file;
}

// The owner that a file a writer makes beside the store takes, where the
// writer may give it (root): the store's, or, for a store yet to be made,
// its folder's. A lock file made by root at an installation so stays
// usable to the user the store or its folder was given to.
struct stat OwnerModel(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && ::stat(FolderOf(path).c_str(), &st) != 0) {
    st.st_uid = ::geteuid();
    st.st_gid = ::getegid();
  }
  return st;
}

// The state whose writers may take the store's lock: the store's, or, for
// a store yet to be made, the one its first writer gives it (the owner of
// OwnerModel, access 0644: nobody but that owner writes it).
struct stat WritersModel(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st;
  st = OwnerModel(path);
  if (::geteuid() != 0) {
    st.st_uid = ::geteuid();
    st.st_gid = ::getegid();
  }
  st.st_mode = S_IFREG | 0644;
  return st;
}

// Why the lock file could not be taken: what its name holds in place of a
// plain file, or the error, and where it is one of access, whose the lock
// file is against whose the store is, for the site that has to give it to
// the store's writers.
std::string LockRefused(const std::string& lockPath, const std::string& path, const LockFile& lockFile, int error) {
  // A folder says so by its error; a link, a FIFO, a socket or a device
  // would be named by errors that do not say what is there.
  if (lockFile.opened().notRegular && error != EISDIR)
    return "cannot lock " + lockPath + ": it is " + (error == ELOOP ? "a symbolic link, " : "") + "not a plain file";
  std::string why = "cannot lock " + lockPath + ": " +
                    (error == EWOULDBLOCK ? std::string("another process holds it") : std::strerror(error));
  struct stat lock {}, store {};
  if ((error == EACCES || error == EPERM) && ::stat(lockPath.c_str(), &lock) == 0) {
    why += "; it belongs to " + UserOf(lock.st_uid);
    if (::stat(path.c_str(), &store) == 0) why += " and the store to " + UserOf(store.st_uid);
    why += ", and every writer of the store must be able to write it";
  }
  return why;
}

// The writers' lock of the store: the lock file beside it, its name with
// ".locks", made with the store's writers' mode (writers_lock.h) from its
// first instant. (The name ".lock" is an earlier release's, which made it
// with the store's mode: anyone who may read the store may have it open.)
constexpr char kStoreLockSuffix[] = ".locks";
// The lock file of an earlier release's writers.
constexpr char kEarlierStoreLockSuffix[] = ".lock";

// How often a lock file removed between its making and its open is made
// again before the write gives up.
constexpr int kLockFileRemade = 100;

// Takes the store's writers' lock: false with the problem set when it
// cannot be had (when another thing than a plain file has its name, no
// writer takes it). Nothing is made for a store path that cannot hold a
// store. A lock file removed or replaced while it was waited for is let
// go, and the one at the name now is taken.
bool LockStoreWriters(const std::string& path, std::optional<LockFile>& lock, LockFile::Hold& hold,
                      std::chrono::milliseconds wait) {
  std::string unusable = UnusableStorePath(path);
  if (!unusable.empty()) {
    SetWriteProblem(std::move(unusable));
    return false;
  }
  const std::string lockPath = path + kStoreLockSuffix;
  const auto make = [&] {
    const struct stat owner = OwnerModel(path);
    const struct stat writers = WritersModel(path);
    MakeWritersLockFile(AT_FDCWD, lockPath, owner.st_uid, writers.st_gid, WritersMode(writers, false));
  };
  struct stat st {};
  if (::lstat(lockPath.c_str(), &st) != 0 && errno == ENOENT) {
    // The lock file is made only beside a store that is one, or is yet to
    // be made: nothing is made beside a file that is not a store.
    Json::Value root;
    std::string problem;
    if (ParseFile(path, root, problem, Links::Refused) == Parsed::Damaged) {
      SetWriteProblem(std::move(problem));
      return false;
    }
    make();
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int tries = 1;; ++tries) {
    hold.Release();
    // Removed meanwhile: made again, as at first.
    if (tries > 1) make();
    // Never made by this open: a lock file made so would have the umask's
    // mode, which may let anyone read it.
    lock.emplace(lockPath, OpenRegularFile(lockPath, O_RDWR));
    if (!*lock && lock->opened().error == ENOENT && tries < kLockFileRemade && std::chrono::steady_clock::now() < deadline)
      continue;
    std::string why;
    if (*lock && !NarrowToWriters(lock->opened().fd.get(), WritersModel(path), why)) {
      SetWriteProblem("cannot lock " + lockPath + ": " + why);
      return false;
    }
    hold = lock->Take(0, LeftUntil(deadline));
    if (!hold) {
      SetWriteProblem(LockRefused(lockPath, path, *lock, errno));
      return false;
    }
    if (lock->StillNamed()) return true;
    if (tries >= 3 && std::chrono::steady_clock::now() >= deadline) {
      hold.Release();
      SetWriteProblem("cannot lock " + lockPath + ": it is removed or replaced all the while");
      return false;
    }
  }
}

// What the writers of an earlier release held while they changed the
// store: lock 0 of the lock file beside it (kEarlierStoreLockSuffix) and
// an flock of the store file itself. Taken, after the store's own lock,
// only as found (nothing is made or narrowed for them) and within one
// bound for both (lock_file.h): anyone who may read the store may hold
// either for good, and costs a write that moment only.
class EarlierWriters {
 public:
  explicit EarlierWriters(const std::string& path)
      : deadline_(std::chrono::steady_clock::now() + kEarlierReleaseWait),
        file_(path + kEarlierStoreLockSuffix, OpenRegularFile(path + kEarlierStoreLockSuffix, O_RDWR)) {
    if (file_) fileHold_ = file_.Take(0, LeftUntil(deadline_));
  }
  // Takes the flock of the store file open in `store` as well, held by
  // that open of it (so released when it is closed).
  void HoldStore(int store) const { static_cast<void>(LockExclusively(store, LeftUntil(deadline_))); }
  EarlierWriters(const EarlierWriters&) = delete;
  EarlierWriters& operator=(const EarlierWriters&) = delete;

 private:
  std::chrono::steady_clock::time_point deadline_;
  LockFile file_;
  LockFile::Hold fileHold_;
};

// The store file that its path names, opened for reading. Every writer
// holds the store's lock file from before it reads the store until its
// copy has replaced it, and replaces it only by a rename: the store file
// opened is the one the change is made to. (The store itself is locked
// only as an earlier release's writers locked it, within that lock's
// bound: anyone who may read it could hold such a lock for good.)
struct HeldStore {
  FileDescriptor fd;  // none when there is no store file to hold
  std::string problem;
};

HeldStore HoldStore(const std::string& path) {
  HeldStore held;
  // `path` is the file a link led to: a link put in its place since is
  // not written over.
  Reach(Moment::StoreLooked, AT_FDCWD, path.c_str());
  OpenedFile store = OpenRegularFile(path, O_RDONLY, 0, Links::Refused);
  if (!store.fd) {
    if (store.error != ENOENT) held.problem = OpenRefused(path, store, Links::Refused);
    return held;
  }
  held.fd = std::move(store.fd);
  return held;
}

// Runs one read-modify-write of the store file at `path` (which the store's
// path `named` leads to) under an exclusive lock.
//
// The lock is on a file that a writer of the store's folder may remove or
// replace at any moment: a writer that then makes and takes the one at the
// name excludes nobody who holds the old one. So the lock file is checked
// to be the one at the name once it is held, again last before the rename
// that puts the change in place, and once more after it. A lock file gone
// before the rename costs no copy already written: the one at the name now
// is taken (after its holder's change, if it has one), and the copy goes
// in when the store is still the one it was made from; otherwise, and when
// the lock file went at the rename, the change is made again, under the
// lock file at the name now, to what the store holds then (a change already
// there changes nothing and is not written twice). So a writer's copy never
// has to be made and written between two removals of the lock file, however
// often it is removed: it goes in unless another writer's change did first.
template <typename F>
bool ModifyAt(const std::string& path, const std::string& named, F&& change) {
  const auto deadline = std::chrono::steady_clock::now() + kStoreLockWait;
  std::optional<LockFile> lock;
  LockFile::Hold own;
  std::optional<EarlierWriters> earlier;
  // A change put in place once is made: a later round that finds nothing to
  // change (a value already deleted) says so.
  bool placed = false;
  for (;;) {
    // The lock file removed or replaced since it was taken: the one at its
    // name now is taken, and the store read again.
    if (!lock || !lock->StillNamed()) {
      earlier.reset();
      if (!LockStoreWriters(path, lock, own, LeftUntil(deadline))) return false;
    }
    if (!earlier) earlier.emplace(path);
    const HeldStore held = HoldStore(path);
    if (!held.problem.empty()) {
      SetWriteProblem(held.problem);
      return false;
    }
    if (held.fd) earlier->HoldStore(held.fd.get());
    // A store that does not parse is never replaced: starting from an empty
    // one would drop every setting in it. The store held is read through its
    // open, never opened again by its name.
    Json::Value root;
    std::string problem;
    const Parsed parsed =
        held.fd ? ParseOpened(held.fd.get(), path, root, problem) : ParseFile(path, root, problem, Links::Refused);
    // Made since it was looked for: it is held before it is changed.
    if (parsed == Parsed::Ok && !held.fd) {
      if (std::chrono::steady_clock::now() < deadline) continue;
      SetWriteProblem("cannot lock " + path + ": it is made and removed all the while");
      return false;
    }
    if (held.fd) {
      // What writers killed while they replaced the store left beside it:
      // each a whole copy of a store, never put in place. No other writer
      // replaces the store while it is held.
      RemoveReplaceLeftovers(path);
    }
    if (parsed == Parsed::Missing) root = Json::Value(Json::objectValue);
    bool ok = false;
    bool changed = false;
    if (parsed == Parsed::Damaged) {
      SetWriteProblem(problem);
    } else {
      try {
        const Json::Value before = root;
        ok = change(root);
        changed = ok && root != before;
        if (!ok && placed) return true;
      } catch (const Unreadable& e) {
        SetWriteProblem(e.what());
        ok = false;
      } catch (const std::exception& e) {
        SetWriteProblem(path + " has a key of the wrong shape: " + e.what());
        ok = false;
      }
    }
    if (changed) {
      Json::StreamWriterBuilder w;
      w["indentation"] = "  ";
      w["emitUTF8"] = true;
      const std::string text = Json::writeString(w, root) + "\n";
      if (text.size() > kStoreLimit) {
        // Written, it would be refused by every reader: not a setting
        // would be found any more.
        SetWriteProblem("the change would make the store " + std::to_string(text.size()) +
                        " bytes long; a store is read up to " + std::to_string(kStoreLimit) + " bytes");
        return false;
      }
      // Another writer may have taken a lock file put at its name since
      // this one took its own: this one takes the lock at the name now
      // before it puts its change in place (letting go of every lock it
      // holds first, so that no writer ever waits while it holds one). A
      // store replaced since it was read (by such a writer) is read again,
      // so that this change is not written over that one's.
      bool relocked = true;
      const auto stillHeld = [&] {
        if (!lock->StillNamed()) {
          earlier.reset();
          if (held.fd) ::flock(held.fd.get(), LOCK_UN);
          relocked = LockStoreWriters(path, lock, own, LeftUntil(deadline));
          if (!relocked) return false;
          earlier.emplace(path);
          if (held.fd) earlier->HoldStore(held.fd.get());
        }
        return held.fd ? NamesOpenFile(path, held.fd.get()) : ::access(path.c_str(), F_OK) != 0;
      };
      if (!stillHeld()) {
        if (!relocked) return false;
        if (std::chrono::steady_clock::now() < deadline) continue;
        SetWriteProblem("cannot lock " + path + kStoreLockSuffix + ": it is removed or replaced all the while");
        return false;
      }
      if (parsed == Parsed::Missing) {
        // A new store is made only where there is none: another writer may
        // make one meanwhile, and this change is then made to that one.
        const struct stat owner = OwnerModel(path);
        ok = PlaceNewFile(path, text, 0644, &owner);
        const int error = errno;
        struct stat st {};
        if (!ok && (error == EEXIST || error == ENOENT) && ::stat(path.c_str(), &st) == 0 &&
            std::chrono::steady_clock::now() < deadline)
          continue;
        errno = error;
      } else {
        ok = ReplaceStore(path, held.fd.get(), text, stillHeld);
        if (!relocked) return false;
        // The store replaced at the last moment, or this copy removed by a
        // writer that held another lock file meanwhile (one that a third
        // had removed by then): made again.
        if (!ok && (errno == ESTALE || errno == ENOENT) &&
            std::chrono::steady_clock::now() < deadline)
          continue;
      }
      if (!ok) SetWriteProblem("cannot replace " + path + ": " + std::strerror(errno));
      if (ok && !lock->StillNamed()) {
        // Removed or replaced while the change was put in place: a writer
        // that took the one at the name meanwhile may have read the store
        // before it and put its own over it.
        placed = true;
        if (std::chrono::steady_clock::now() < deadline) continue;
      }
    }
    if (changed && ok) {
      // The next read answers from what was just written; still held, so
      // no other writer's file can be taken for it.
      Cache& c = TheCache();
      std::lock_guard<std::mutex> cacheLock(c.mu);
      struct stat st {};
      if (stat(named.c_str(), &st) == 0)
        Remember(c, named, st, std::make_shared<const Json::Value>(std::move(root)), "");
      else
        c.root.reset();
    }
    return ok;
  }
}

// Runs one read-modify-write of the store under an exclusive lock.
template <typename F>
bool Modify(F&& change) {
  t_writeProblem.clear();
  const std::string named = StorePath();
  std::string unreached;
  const std::optional<StoreFile> store = StoreFileOf(named, unreached);
  if (!store) {
    SetWriteProblem(std::move(unreached));
    return false;
  }
  const bool ok = ModifyAt(store->path, named, std::forward<F>(change));
  t_writeProblem = store->ShownProblem(std::move(t_writeProblem));
  return ok;
}

// The key, made with the missing keys above it. A key deeper than the
// store can hold is refused before any of it is made: the writer, the
// reader and the tree itself all recurse over the nesting.
Json::Value& EnsureKey(Json::Value& root, Hive hive, std::string_view path) {
  const std::vector<std::string> parts = SplitPath(path);
  if (parts.size() > kDeepestKey)
    throw Unreadable("the key is " + std::to_string(parts.size()) + " levels deep; the store keeps keys at most " +
                     std::to_string(kDeepestKey) + " levels below the hive, as deep as its reader reads them back");
  Json::Value* node = &MemberNoCase(root, HiveName(hive));
  for (const auto& part : parts) node = &MemberNoCase(MemberNoCase(*node, "keys"), part);
  return *node;
}

}  // namespace

Value Value::String(std::string_view ansi, uint32_t type) {
  Value v;
  v.type = type;
  v.data.assign(ansi.begin(), ansi.end());
  v.data.push_back(0);
  return v;
}

Value Value::Dword(uint32_t d) {
  Value v;
  v.type = kDword;
  v.data.resize(4);
  std::memcpy(v.data.data(), &d, 4);
  return v;
}

std::string Value::Text() const {
  std::string s(data.begin(), data.end());
  return s.substr(0, s.find('\0'));
}

std::string StorePath() {
  const char* p = std::getenv("TUVAK_REGISTRY");
  return p && *p ? p : "/etc/tuvak/registry.json";
}

struct Key::Impl {
  std::shared_ptr<const Json::Value> store;  // keeps the node alive
  const Json::Value* node;
};

Key::Key(Impl* impl) : impl_(impl) { ++g_openKeys; }
Key::Key(Key&& o) noexcept : impl_(o.impl_) { o.impl_ = nullptr; }
Key& Key::operator=(Key&& o) noexcept {
  if (this != &o) {
    if (impl_) --g_openKeys;
    delete impl_;
    impl_ = o.impl_;
    o.impl_ = nullptr;
  }
  return *this;
}
Key::~Key() {
  if (impl_) --g_openKeys;
  delete impl_;
}

std::optional<Key> Key::Open(Hive hive, std::string_view path) {
  std::shared_ptr<const Json::Value> store = LoadStore();
  const Json::Value* node = FindKey(*store, hive, path);
  if (!node) return std::nullopt;
  return Key(new Impl{std::move(store), node});
}

std::optional<Value> Key::Query(std::string_view name) const {
  const Json::Value* values = FindNoCase(*impl_->node, "values");
  if (!values) return std::nullopt;
  const Json::Value* v = FindNoCase(*values, name);
  if (!v) return std::nullopt;
  return ValueFromJson(*v);
}

std::vector<std::string> Key::SubKeys() const {
  std::vector<std::string> out;
  const Json::Value* keys = FindNoCase(*impl_->node, "keys");
  if (keys && keys->isObject())
    for (auto it = keys->begin(); it != keys->end(); ++it) out.push_back(it.name());
  return out;
}

std::vector<std::pair<std::string, Value>> Key::Values() const {
  std::vector<std::pair<std::string, Value>> out;
  const Json::Value* values = FindNoCase(*impl_->node, "values");
  if (values && values->isObject())
    for (auto it = values->begin(); it != values->end(); ++it) out.emplace_back(it.name(), ValueFromJson(*it));
  return out;
}

int OpenKeyCount() { return g_openKeys.load(); }

std::string StoreProblem() {
  LoadStore();
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.problem;
}

std::string LastWriteProblem() { return t_writeProblem; }

std::size_t MaxKeyDepth() { return kDeepestKey; }

std::string WhyNoChangeCanBeWritten() {
  // A change that changes nothing meets all a change meets but the writing.
  Modify([](Json::Value&) { return false; });
  if (!t_writeProblem.empty()) return t_writeProblem;
  // The new text is written under a fresh name in the store's folder.
  std::string unreached;
  const std::optional<StoreFile> store = StoreFileOf(StorePath(), unreached);
  if (!store)
    SetWriteProblem(std::move(unreached));
  else if (::faccessat(store->folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    SetWriteProblem("cannot replace " + store->shown + ": " + std::strerror(errno));
  return t_writeProblem;
}

std::optional<Value> GetValue(Hive hive, std::string_view path, std::string_view name) {
  auto key = Key::Open(hive, path);
  if (!key) return std::nullopt;
  return key->Query(name);
}

bool KeyExists(Hive hive, std::string_view path) { return Key::Open(hive, path).has_value(); }

bool Change(const std::function<bool(Edit&)>& edit) {
  return Modify([&](Json::Value& root) {
    Edit e(root);
    return edit(e);
  });
}

bool Edit::KeyExists(Hive hive, std::string_view path) const { return FindKey(root_, hive, path) != nullptr; }

std::optional<Value> Edit::GetValue(Hive hive, std::string_view path, std::string_view name) const {
  const Json::Value* key = FindKey(root_, hive, path);
  const Json::Value* values = key ? FindNoCase(*key, "values") : nullptr;
  const Json::Value* v = values ? FindNoCase(*values, name) : nullptr;
  if (!v) return std::nullopt;
  return ValueFromJson(*v);
}

bool Edit::IsEmptyKey(Hive hive, std::string_view path) const {
  const Json::Value* key = FindKey(root_, hive, path);
  if (!key) return false;
  for (const char* part : {"keys", "values"}) {
    const Json::Value* members = FindNoCase(*key, part);
    if (members && members->isObject() && !members->empty()) return false;
  }
  return true;
}

void Edit::CreateKey(Hive hive, std::string_view path) {
  Json::Value& key = EnsureKey(root_, hive, path);
  if (key.isNull()) key = Json::Value(Json::objectValue);
}

void Edit::SetValue(Hive hive, std::string_view path, std::string_view name, const Value& value) {
  MemberNoCase(MemberNoCase(EnsureKey(root_, hive, path), "values"), name) = ValueToJson(value);
}

bool Edit::DeleteValue(Hive hive, std::string_view path, std::string_view name) {
  if (!GetValue(hive, path, name)) return false;
  RemoveNoCase(MemberNoCase(EnsureKey(root_, hive, path), "values"), name);
  return true;
}

bool Edit::DeleteKey(Hive hive, std::string_view path) {
  auto parts = SplitPath(path);
  if (parts.empty() || !KeyExists(hive, path)) return false;
  std::string parent;
  for (size_t i = 0; i + 1 < parts.size(); ++i) parent += parts[i] + "\\";
  RemoveNoCase(MemberNoCase(EnsureKey(root_, hive, parent), "keys"), parts.back());
  return true;
}

bool SetValue(Hive hive, std::string_view path, std::string_view name, const Value& value) {
  return Change([&](Edit& e) {
    e.SetValue(hive, path, name, value);
    return true;
  });
}

bool DeleteValue(Hive hive, std::string_view path, std::string_view name) {
  return Change([&](Edit& e) { return e.DeleteValue(hive, path, name); });
}

bool DeleteKey(Hive hive, std::string_view path) {
  return Change([&](Edit& e) { return e.DeleteKey(hive, path); });
}

bool IsWow64Process() {
  const char* v = std::getenv("TUVAK_WOW64");
  return v && std::strcmp(v, "1") == 0;
}

std::string ConfigurationRoot() {
  return IsWow64Process() ? "SOFTWARE\\Wow6432Node\\Tuvak\\" : "SOFTWARE\\Tuvak\\";
}

std::optional<Hive> ParseHive(std::string_view name) {
  if (EqualNoCase(name, "HKLM") || EqualNoCase(name, "HKEY_LOCAL_MACHINE")) return Hive::LocalMachine;
  if (EqualNoCase(name, "HKCR") || EqualNoCase(name, "HKEY_CLASSES_ROOT")) return Hive::ClassesRoot;
  return std::nullopt;
}

const char* TypeName(uint32_t type) {
  switch (type) {
    case kSz: return "REG_SZ";
    case kExpandSz: return "REG_EXPAND_SZ";
    case kBinary: return "REG_BINARY";
    case kDword: return "REG_DWORD";
    case kMultiSz: return "REG_MULTI_SZ";
    case kQword: return "REG_QWORD";
    default: return "REG_NONE";
  }
}

std::optional<uint32_t> ParseTypeName(std::string_view name) {
  for (uint32_t t : {kNone, kSz, kExpandSz, kBinary, kDword, kMultiSz, kQword})
    if (EqualNoCase(name, TypeName(t))) return t;
  return std::nullopt;
}

}  // namespace platform::registry
