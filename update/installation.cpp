#include "update/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/com_runtime/hresult.h"
#include "platform/fd_write.h"
#include "platform/process.h"
#include "platform/shared_library.h"
#include "printing/xml_access.h"
#include "update/path_helpers.h"
#include "update/release_signature.h"
#include "update/update_errors.h"

namespace update {

namespace {

namespace xml = printing::xml;

// A signature is a few dozen bytes; anything larger is not one.
constexpr int kMaxSignatureSize = 4096;

std::string SystemMessage(int error) { return std::strerror(error); }

// A download under its temporary name "<file>.part-XXXXXX", removed unless
// it was placed.
class PartFile {
 public:
  PartFile() = default;
  explicit PartFile(std::string path) : path_(std::move(path)) {}
  PartFile(PartFile&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}
  PartFile& operator=(PartFile&& other) noexcept {
    Remove();
    path_ = std::exchange(other.path_, std::string());
    return *this;
  }
  ~PartFile() { Remove(); }
  const std::string& path() const { return path_; }

  // Renamed over `target` (atomically: a running program keeps the old file).
  void PlaceAt(const std::string& target, mode_t mode) {
    if (::chmod(path_.c_str(), mode) != 0 || RenameFile(path_, target) != 0)
      Fail(Ansi(texts::kCannotPlaceFile) + target + " : " + SystemMessage(errno));
    path_.clear();
  }

 private:
  void Remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }
  std::string path_;
};

// Fetches the file in chunks into a temporary file beside `localPath`,
// keeping at most `size` bytes (stage 05).
PartFile DownloadFile(UpdateContext& context, const std::string& localPath, const std::string& remotePath, int size) {
  return RunStage(
      texts::kDownloadOne,
      [&] {
        std::string name = localPath + ".part-XXXXXX";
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
        for (long pos = 0; pos < size;) {
          const Ice::ByteSeq chunk = CallGetFileCompressed(context, remotePath, static_cast<int>(pos));
          const std::size_t keep = std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(size - pos));
          errno = 0;
          if (keep == 0 || !platform::WriteAll(fd, chunk.data(), keep))
            Fail(Ansi(texts::kWriteFile) + remotePath + "' : " + SystemMessage(errno));
          pos += static_cast<long>(keep);
        }
        closer.fd = -1;
        if (::close(fd) != 0) Fail(Ansi(texts::kWriteFile) + remotePath + "' : " + SystemMessage(errno));
        return part;
      },
      PathPlacement::Download, remotePath);
}

// The detached signature "<remote path>.sig" from the service, or nothing
// when the service has none (or sends something that cannot be one).
std::vector<unsigned char> FetchSignature(UpdateContext& context, const std::string& remotePath) {
  const std::string path = remotePath + ".sig";
  std::vector<unsigned char> signature;
  try {
    std::string md5;
    int size = 0;
    CallGetFileInfo(context, path, md5, size);
    if (size <= 0 || size > kMaxSignatureSize) return {};
    while (signature.size() < static_cast<std::size_t>(size)) {
      const Ice::ByteSeq chunk = CallGetFileCompressed(context, path, static_cast<int>(signature.size()));
      if (chunk.empty()) return {};
      const std::size_t keep = std::min(chunk.size(), static_cast<std::size_t>(size) - signature.size());
      signature.insert(signature.end(), chunk.begin(), chunk.begin() + static_cast<long>(keep));
    }
  } catch (const ServiceRefusal&) {
    return {};
  }
  return signature;
}

bool SignatureVerifies(UpdateContext& context, const std::string& file, const std::string& remotePath) {
  // Without a trusted key nothing downloaded is trusted.
  if (context.trustedKey.empty()) return false;
  return VerifyFileSignature(file, FetchSignature(context, remotePath), context.trustedKey);
}

bool DigestMatches(const std::string& file, int size, const std::string& md5) {
  std::string digest;
  return FileMd5Hex(digest, file, size) == 0 && digest == md5;
}

struct Entry {
  std::string name;
  std::string operate;
};

// The entries of the list whose names are not empty and stay inside their
// directory, in document order.
std::vector<Entry> AcceptedEntries(const std::string& fileList) {
  xml::Document doc;
  xml::narrow::LoadXmlDocument(doc, fileList, true);
  std::vector<Entry> entries;
  for (xmlNode* node : xml::narrow::SelectFileNodes(doc.get())) {
    Entry entry;
    xml::narrow::GetAttributeValue(node, "name", entry.name);
    if (entry.name.empty() || !IsAcceptedEntryName(entry.name)) continue;
    xml::narrow::GetAttributeValue(node, "operate", entry.operate);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

void DownloadAndVerify(UpdateContext& context, int size, const std::string& localPath,
                       const std::string& remotePath, const std::string& md5, const std::string& operate) {
  RunStage(
      texts::kDownloadAndVerify,
      [&] {
        PartFile part = DownloadFile(context, localPath, remotePath, size);
        if (!DigestMatches(part.path(), size, md5)) {
          part = DownloadFile(context, localPath, remotePath, size);
          if (!DigestMatches(part.path(), size, md5)) Fail(Ansi(texts::kDigestMismatch) + remotePath);
        }
        // Refused as a digest mismatch is, and not fetched again.
        if (!SignatureVerifies(context, part.path(), remotePath)) Fail(Ansi(texts::kDigestMismatch) + remotePath);
        part.PlaceAt(localPath, operate == "runprogram" ? 0755 : 0644);
      },
      PathPlacement::OneFile, remotePath);
}

void DownloadAllFiles(UpdateContext& context, const std::string& fileList) {
  RunStage(texts::kDownloadAll, [&] {
    for (const Entry& entry : AcceptedEntries(fileList)) {
      const std::string remotePath = SimplifyPath(context.newVersion + "/" + entry.name);
      std::string md5;
      int size = 0;
      CallGetFileInfo(context, remotePath, md5, size);
      const std::string& dir = entry.operate == "runprogram" ? context.upgradeDir : context.versionDir;
      const std::string localPath = SimplifyPath(dir + "/" + entry.name);
      if (!IsDirectory(dir)) MakeDirectory(dir);
      DownloadAndVerify(context, size, localPath, remotePath, md5, entry.operate);
      if (entry.operate == "movetosystem") {
        // rename(2) replaces the old file in one step: it is never lost.
        const std::string systemPath = SimplifyPath(context.systemDir + "/" + entry.name);
        if (!IsUsableInstallRoot(context.systemDir) || RenameFile(localPath, systemPath) != 0)
          Fail(Ansi(texts::kMoveToSystem) + "\r\n" + localPath);
      }
    }
  });
}

void ProcessAllFiles(UpdateContext& context, const std::string& fileList) {
  RunStage(texts::kProcessAll, [&] {
    for (const Entry& entry : AcceptedEntries(fileList)) {
      if (entry.operate == "register") RegisterComponent(SimplifyPath(context.versionDir + "/" + entry.name));
      if (entry.operate == "runprogram") RunProgram(SimplifyPath(context.upgradeDir + "/" + entry.name));
    }
  });
}

void RegisterComponent(const std::string& path) {
  // The component finds its own libraries through its run path, not through
  // the current directory, which is left alone.
  bool registered = false;
  if (auto library = platform::SharedLibrary::Open(path)) {
    if (auto registerServer = library->Function<HRESULT (*)()>("DllRegisterServer"))
      registered = SUCCEEDED(registerServer());
  }
  if (!registered) Fail(Ansi(texts::kRegister) + "\r\n" + path);
}

void RunProgram(const std::string& path) {
  if (!platform::StartProgram(path, {}, false).started) Fail(Ansi(texts::kRunProgram) + "\r\n" + path);
}

}  // namespace update
