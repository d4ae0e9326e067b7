#include "update/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fd_write.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "update/cut_off_point.h"
#include "update/install_lock.h"
#include "update/library_registration.h"
#include "update/path_helpers.h"
#include "update/release_signature.h"
#include "update/update_config.h"
#include "update/update_errors.h"
#include "update/whole_version.h"

namespace update {

namespace {

std::string SystemMessage(int error) { return std::strerror(error); }

// The last of what a program wrote, as one text in code page 936: it is
// kept from the end, so a character cut at its start is dropped.
std::string OutputText(std::string output) {
  std::size_t first = 0;
  while (first < output.size() && (static_cast<unsigned char>(output[first]) & 0xC0) == 0x80) ++first;
  output.erase(0, first);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return Ansi(output);
}

// A download under its temporary name "<file>.part-XXXXXX", removed unless
// it was placed, and the file as it was written, open for reading: it is
// checked, placed and used through that descriptor.
class PartFile {
 public:
  PartFile() = default;
  explicit PartFile(std::string path) : path_(std::move(path)) {}
  PartFile(PartFile&& other) noexcept
      : path_(std::exchange(other.path_, std::string())), written_(std::move(other.written_)) {}
  PartFile& operator=(PartFile&& other) noexcept {
    Remove();
    path_ = std::exchange(other.path_, std::string());
    written_ = std::move(other.written_);
    return *this;
  }
  ~PartFile() { Remove(); }
  const std::string& path() const { return path_; }
  // The file as written, to be read (its name may lead elsewhere by now).
  std::string written() const { return platform::PathOfDescriptor(written_.get()); }
  // Keeps the file open for reading from `fd` (open on it for writing),
  // before that is closed: false (errno set) when it cannot be.
  bool KeepOpen(int fd) {
    written_ = platform::OpenForReading(fd);
    return static_cast<bool>(written_);
  }

  // Renamed over `target` (atomically: a running program keeps the old
  // file), with the access it was given when it was made. The file placed
  // must be the one written: no other under the temporary name, none put
  // at the target since. Its descriptor, open for reading.
  platform::FileDescriptor PlaceAt(PlacedFiles& placed, const std::string& target) {
    if (!platform::NamesOpenFile(path_, written_.get()))
      Fail(Ansi(texts::kCannotPlaceFile) + target + " : " + SystemMessage(ESTALE));
    if (!placed.Place(path_, target)) Fail(Ansi(texts::kCannotPlaceFile) + target + " : " + SystemMessage(errno));
    path_.clear();
    if (!platform::NamesOpenFile(target, written_.get()))
      Fail(Ansi(texts::kCannotPlaceFile) + target + " : " + SystemMessage(ESTALE));
    return std::move(written_);
  }

 private:
  void Remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }
  std::string path_;
  platform::FileDescriptor written_;
};

// Fetches the file in chunks into a temporary file beside `localPath`,
// keeping at most `size` bytes (stage 05). The file has `mode` from the
// start: renamed into place, it is as its release makes it at once.
PartFile DownloadFile(UpdateContext& context, const std::string& localPath, const std::string& remotePath, int size,
                      mode_t mode) {
  return RunStage(
      texts::kDownloadOne,
      [&] {
        std::string name = localPath + kPartSuffix + "XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
          Fail(Ansi(size == 0 ? texts::kOpenEmptyFile : texts::kOpenFile) + localPath + "' : " + SystemMessage(errno));
        PartFile part(name);
        struct Closer {
          int fd;
          ~Closer() {
            if (fd >= 0) ::close(fd);
          }
        } closer{fd};
        if (::fchmod(fd, mode) != 0)
          Fail(Ansi(size == 0 ? texts::kOpenEmptyFile : texts::kOpenFile) + localPath + "' : " + SystemMessage(errno));
        for (long pos = 0; pos < size;) {
          const Ice::ByteSeq chunk = CallGetFileCompressed(context, remotePath, static_cast<int>(pos));
          const std::size_t keep = std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(size - pos));
          if (keep == 0)
            Fail(Ansi(texts::kWriteFile) + remotePath + "' : " + Ansi(texts::kEndedEarly) + std::to_string(pos) +
                 Ansi(texts::kEndedEarlyOf) + std::to_string(size));
          if (!platform::WriteAll(fd, chunk.data(), keep))
            Fail(Ansi(texts::kWriteFile) + remotePath + "' : " + SystemMessage(errno));
          pos += static_cast<long>(keep);
        }
        if (!part.KeepOpen(fd)) Fail(Ansi(texts::kWriteFile) + remotePath + "' : " + SystemMessage(errno));
        closer.fd = -1;
        if (::close(fd) != 0) Fail(Ansi(texts::kWriteFile) + remotePath + "' : " + SystemMessage(errno));
        return part;
      },
      PathPlacement::Download, remotePath);
}

// What the run placed, and what its programs wrote, is on the disk before
// the store names it: the file system of the install root (which holds the
// system folder too) is flushed.
void FlushInstallation(const UpdateContext& context) {
  if (context.installLock >= 0) ::syncfs(context.installLock);
}

// Refused with its own text, and not fetched again.
void CheckSignature(UpdateContext& context, const std::string& file, const std::string& remotePath) {
  const auto signature = FetchSignature(context, remotePath, texts::kFileUnsigned, remotePath);
  if (!VerifyFileSignature(file, signature, context.trustedKey)) Fail(Ansi(texts::kFileSignatureBad) + remotePath);
}

// The checked list and its signature, into the version's folder before any
// file of it: the folder is then never taken for a whole version until every
// file the list names is in place as it names it (whole_version.h).
void KeepSignedList(UpdateContext& context) {
  RefuseLinkedFolders(context.installRoot, context.versionDir);
  if (!IsDirectory(context.versionDir)) context.placed.MakeFolder(context.versionDir);
  const std::string signature(context.listSignature.begin(), context.listSignature.end());
  for (const auto& [name, bytes] : {std::pair<std::string, const std::string&>{kVersionListName, context.signedList},
                                    {kVersionListSignatureName, signature}}) {
    const std::string target = SimplifyPath(context.versionDir + "/" + name);
    RemoveLeftovers(target, context.placed.KeptAside());
    std::string temporary = target + kPartSuffix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) Fail(Ansi(texts::kCannotPlaceFile) + target + " : " + SystemMessage(errno));
    PartFile part(temporary);
    platform::FileDescriptor file(fd);
    if (::fchmod(fd, kPlainFileMode) != 0 || !platform::WriteAll(fd, bytes.data(), bytes.size()) ||
        !part.KeepOpen(fd) || !file.Close())
      Fail(Ansi(texts::kCannotPlaceFile) + target + " : " + SystemMessage(errno));
    part.PlaceAt(context.placed, target);
  }
}

// The folders from `dir` (there already) down to `folder`, the one a listed
// file goes in, one level at a time: each that is not there is made and
// recorded as the run's (a failed or cut-off run removes it), never through
// a link.
void MakeFoldersDownTo(UpdateContext& context, const std::string& dir, const std::string& folder) {
  if (!LiesBelow(folder, dir)) return;
  for (std::size_t at = dir.size(); at < folder.size();) {
    const std::size_t end = std::min(folder.find('/', at + 1), folder.size());
    const std::string level = folder.substr(0, end);
    RefuseLinkedFolders(context.installRoot, level);
    if (!IsDirectory(level)) context.placed.MakeFolder(level);
    at = end;
  }
}

bool DigestMatches(const std::string& file, int size, const std::string& md5) {
  std::string digest;
  return FileMd5Hex(digest, file, size) == 0 && digest == md5;
}

// The descriptor of the file this run placed at `path`.
int CheckedFile(const UpdateContext& context, const std::string& path) {
  const auto found = context.checkedFiles.find(path);
  if (found == context.checkedFiles.end()) Fail(Ansi(texts::kCannotPlaceFile) + path + " : " + SystemMessage(ENOENT));
  return found->second.get();
}

}  // namespace

void DownloadAndVerify(UpdateContext& context, int size, const std::string& localPath,
                       const std::string& remotePath, const std::string& md5, mode_t mode) {
  RunStage(
      texts::kDownloadAndVerify,
      [&] {
        PartFile part = DownloadFile(context, localPath, remotePath, size, mode);
        if (!DigestMatches(part.written(), size, md5)) {
          part = DownloadFile(context, localPath, remotePath, size, mode);
          if (!DigestMatches(part.written(), size, md5)) Fail(Ansi(texts::kDigestMismatch) + remotePath);
        }
        CheckSignature(context, part.written(), remotePath);
        CutOffPoint("file-fetched");
        context.checkedFiles[localPath] = part.PlaceAt(context.placed, localPath);
      },
      PathPlacement::OneFile, remotePath);
}

void DownloadAllFiles(UpdateContext& context, const std::vector<ListEntry>& entries) {
  RunStage(texts::kDownloadAll, [&] {
    KeepSignedList(context);
    // Files go into the system folder only once every file is in place: a
    // failed download leaves that folder untouched.
    std::vector<std::pair<std::string, std::string>> toSystem;
    for (const ListEntry& entry : entries) {
      const std::string remotePath = SimplifyPath(context.newVersion + "/" + entry.name);
      std::string md5;
      int size = 0;
      CallGetFileInfo(context, remotePath, md5, size);
      // The service's file is the one the signed list names.
      if (md5 != entry.md5 || std::to_string(size) != entry.size) Fail(Ansi(texts::kNotAsListed) + remotePath);
      const std::string& dir = entry.operate == "runprogram" ? context.upgradeDir : context.versionDir;
      const std::string localPath = SimplifyPath(dir + "/" + entry.name);
      RefuseLinkedFolders(context.installRoot, platform::FolderOf(localPath));
      if (!IsDirectory(dir)) context.placed.MakeFolder(dir);
      MakeFoldersDownTo(context, dir, platform::FolderOf(localPath));
      RemoveLeftovers(localPath, context.placed.KeptAside());
      DownloadAndVerify(context, size, localPath, remotePath, md5, PlacedMode(entry));
      CutOffPoint("file-placed");
      if (entry.operate == "movetosystem")
        toSystem.emplace_back(localPath, SimplifyPath(context.systemDir + "/" + entry.name));
    }
    for (const auto& [localPath, systemPath] : toSystem) {
      const bool usable = IsUsableInstallRoot(context.systemDir);
      if (usable) {
        RefuseLinkedFolders(SimplifyPath(context.systemDir), platform::FolderOf(systemPath));
        RemoveLeftovers(systemPath, context.placed.KeptAside());
      }
      // rename(2) replaces the old file in one step: it is never lost.
      if (!usable || !context.placed.Place(localPath, systemPath))
        Fail(Ansi(texts::kMoveToSystem) + "\r\n" + localPath);
    }
    if (!toSystem.empty()) CutOffPoint("moved-to-system");
  });
}

void ProcessAllFiles(UpdateContext& context, const std::vector<ListEntry>& entries) {
  // A failed run puts back what the programs and the registrations changed:
  // the installed version, what was added to the folders, the classes
  // registered.
  for (const std::string& key : InstalledVersionKeys()) context.registry.NoteValue(key, kInstalledVersionValue);
  context.placed.NoteContents(context.versionDir);
  context.placed.NoteContents(context.upgradeDir);
  RunStage(texts::kProcessAll, [&] {
    FlushInstallation(context);
    for (const ListEntry& entry : entries)
      if (entry.operate == "runprogram") {
        const std::string path = SimplifyPath(context.upgradeDir + "/" + entry.name);
        RunProgram(path, kProgramTimeout, context.installLock, CheckedFile(context, path));
      }
    CutOffPoint("programs-ran");
    FlushInstallation(context);
    const auto last = std::find_if(entries.rbegin(), entries.rend(),
                                   [](const ListEntry& entry) { return entry.operate == "register"; });
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->operate != "register") continue;
      const std::string path = SimplifyPath(context.versionDir + "/" + it->name);
      context.registry.TrackClassesRoot(
          [&] {
            RegisterComponent(path, CheckedFile(context, path));
            CutOffPoint("registered");
          },
          path, &*it == &*last);
    }
  });
  CutOffPoint("registration-noted");
}

void RegisterComponent(const std::string& path, int file) {
  // Code the installation's user may write is loaded in a process of its
  // own, which holds nothing of this one's (its terminal, its descriptors).
  const std::string why = RegisterInProcessOfItsOwn(path, file);
  if (!why.empty()) Fail(Ansi(texts::kRegister) + "\r\n" + path + "\r\n" + why);
}

void RunProgram(const std::string& path, std::chrono::seconds timeout, int installLock, int file) {
  platform::BoundedRunAs as;
  as.file = file;
  const platform::BoundedRun run =
      platform::RunProgramBounded(path, {}, timeout, kProgramOutputKept, installLock, kRunningProgramNote, as);
  if (!run.started)
    Fail(Ansi(texts::kRunProgram) + "\r\n" + path + (run.error ? " : " + SystemMessage(run.error) : std::string()));
  if (run.Succeeded()) return;
  std::string how;
  if (run.timedOut)
    how = Ansi(texts::kRanLongerThan) + std::to_string(timeout.count());
  else if (run.exitCode)
    how = Ansi(texts::kExitStatus) + std::to_string(*run.exitCode);
  else
    how = Ansi(texts::kEndedBySignal) + std::to_string(run.signal);
  Fail(Ansi(run.timedOut ? texts::kProgramTimedOut : texts::kProgramFailed) + "\r\n" + path + "\r\n" + how +
       "\r\n" + OutputText(run.output));
}

}  // namespace update
