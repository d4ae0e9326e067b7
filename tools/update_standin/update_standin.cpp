/*
 * Answers the update service's Ice calls from a release folder on disk. A file or update call
 * notes its arguments, then asks whether the scenario refuses it, and only after that looks at the
 * folder; the scenario's answer text can then change the version named or the bytes sent. Paths
 * from a client reach the disk through Lookup alone, which maps them into the folder.
 * UpdateStandin ties the servant, wrapped with its scenario and recorder, to a communicator that
 * lives until Stop.
 */
#include "update_standin.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "TuvakAU.h"
#include "platform/codepage.h"

namespace standins {

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& utf8) { return platform::Utf8ToWide(utf8); }
std::string Utf8(const std::wstring& wide) { return platform::WideToUtf8(wide); }

std::string ReadFile(const fs::path& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hashes the file block by block, so its size does not matter to memory, and writes two digits a
// byte, high half first: 0x3F becomes "3F".
std::wstring Md5Upper(const fs::path& file) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  std::ifstream in(file, std::ios::binary);
  // The last read fills only part of the block and fails, but gcount() still lets its bytes be
  // hashed: 70000 bytes go in as 65536 and then 4464.
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) EVP_DigestUpdate(ctx.get(), block, static_cast<std::size_t>(in.gcount()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring text;
  for (unsigned int i = 0; i < length; ++i) {
    text += static_cast<wchar_t>(kHex[digest[i] >> 4]);
    text += static_cast<wchar_t>(kHex[digest[i] & 15]);
  }
  return text;
}

// "key=value" of a scenario answer text ("" when it names none).
std::string AnswerValue(const std::string& answer, const std::string& key) {
  // Words are parted by white space, so a value cannot hold a space, and the first word with the
  // key wins: "version=2 corrupt=1" asked for "corrupt" gives "1".
  std::istringstream words(answer);
  for (std::string word; words >> word;)
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  return std::string();
}

class FileServerStandin : public TuvakAU::FileServer {
 public:
  FileServerStandin(std::string releaseDir, std::string version)
      : releaseDir_(std::move(releaseDir)), version_(std::move(version)) {}

  int checkUpdate(const std::wstring& clientVersion, int& needUpdate, std::wstring& newVersion,
                  std::wstring& fileList, std::wstring& errorText, const Ice::Current& current) override {
    NoteArgument("clientVersion", Utf8(clientVersion));
    if (Refused(errorText, current)) return *RefusalResult();
    const std::string named = AnswerValue(AnswerText(kFileServer, current.operation), "version");
    // Compared with the release's own version even when the scenario names another: a client at
    // "2.0" of release "2.0" gets 0 although newVersion may say "3.0".
    needUpdate = Utf8(clientVersion) != version_ ? 1 : 0;
    newVersion = Wide(named.empty() ? version_ : named);
    bool found = false;
    fileList = Wide(ReadFile(fs::path(releaseDir_) / "filelist.xml", found));
    return 0;
  }
  // Passes its own Current on, so the scenario's answer text is asked for, and a refusal worded,
  // under the twin's operation name.
  int checkHTUpdate(const std::wstring& v, int& n, std::wstring& nv, std::wstring& l, std::wstring& e,
                    const Ice::Current& c) override {
    return checkUpdate(v, n, nv, l, e, c);
  }

  // Looks at no truncate or corrupt rule: the MD5 and size are those of the file on disk, which
  // lets a client notice a download the scenario spoiled.
  int getFileInfo(const std::wstring& path, std::wstring& md5, int& size, std::wstring& errorText,
                  const Ice::Current& current) override {
    NoteArgument("path", Utf8(path));
    if (Refused(errorText, current)) return *RefusalResult();
    fs::path file;
    if (!Lookup(path, file)) {
      errorText = L"文件不存在:" + path;
      return 1;
    }
    md5 = Md5Upper(file);
    size = static_cast<int>(fs::file_size(file));
    return 0;
  }
  int getHTFileInfo(const std::wstring& p, std::wstring& m, int& s, std::wstring& e, const Ice::Current& c) override {
    return getFileInfo(p, m, s, e, c);
  }

  // The bytes go out as they lie in the file; nothing here compresses them.
  int getFileCompressed(const std::wstring& path, int pos, int num, Ice::ByteSeq& data, std::wstring& errorText,
                        const Ice::Current& current) override {
    NoteArgument("path", Utf8(path));
    NoteArgument("pos", std::to_string(pos));
    if (Refused(errorText, current)) return *RefusalResult();
    fs::path file;
    // Negative numbers are turned away before the casts to unsigned below, where -1 would become a
    // huge offset or count.
    if (!Lookup(path, file) || pos < 0 || num < 0) {
      errorText = L"文件不存在:" + path;
      return 1;
    }
    // Signatures are exempt from both rules, so a rule spoils only the file and leaves its
    // signature to be checked against it.
    const bool signature = file.extension() == ".sig";
    const std::string answer = AnswerText(kFileServer, current.operation);
    std::uintmax_t size = fs::file_size(file);
    const std::string truncate = signature ? std::string() : AnswerValue(answer, "truncate");
    // Shortened before the range is worked out, so every chunk sees the same early end; a number
    // above the real size changes nothing.
    if (!truncate.empty()) size = std::min<std::uintmax_t>(size, std::stoul(truncate));
    // Clamped first so that size - from cannot wrap. Of 1000 bytes, pos 900 and num 200 give 100
    // bytes; pos 1500 gives from 1000 and no bytes, still with result 0.
    const std::uintmax_t from = std::min<std::uintmax_t>(static_cast<std::uintmax_t>(pos), size);
    const std::uintmax_t count = std::min<std::uintmax_t>(static_cast<std::uintmax_t>(num), size - from);
    data.resize(static_cast<std::size_t>(count));
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(count));
    data.resize(static_cast<std::size_t>(in.gcount()));
    const std::string corrupt = signature ? std::string() : AnswerValue(answer, "corrupt");
    // Only the chunk at 0 counts as a download, so one fetched in many chunks uses up one of the
    // N. The count is shared by all files of this servant.
    if (pos == 0 && !corrupt.empty() && !data.empty()) {
      // Calls can run on several threads; the test and the increment must be one step, or more
      // than N downloads could be changed.
      std::lock_guard<std::mutex> lock(mutex_);
      if (corrupted_ < std::stoi(corrupt)) {
        ++corrupted_;
        // Flipping all bits changes the byte whatever it was: 0x3C becomes 0xC3.
        data[0] ^= 0xFF;
      }
    }
    return 0;
  }
  int getHTFileCompressed(const std::wstring& p, int pos, int num, Ice::ByteSeq& d, std::wstring& e,
                          const Ice::Current& c) override {
    return getFileCompressed(p, pos, num, d, e, c);
  }

  void Test(const Ice::Current&) override {}

 private:
  // Callers may dereference RefusalResult() only after this returned true; it has then filled in
  // the error text as well.
  static bool Refused(std::wstring& errorText, const Ice::Current& current) {
    if (!RefusalResult()) return false;
    errorText = L"替身服务拒绝了 " + Wide(current.operation);
    return true;
  }

  // The release file a remote path names; false for a path outside the
  // release's version or folder.
  bool Lookup(const std::wstring& remotePath, fs::path& file) const {
    const std::string path = Utf8(remotePath);
    const std::string prefix = version_ + "/";
    if (path.rfind(prefix, 0) != 0) return false;
    // Normalized before the checks, so that steps up hidden in the middle show at the front:
    // "a/../../x" becomes "../x" and is refused, "a/../b" becomes "b". An absolute path must be
    // refused too, since joining it with "/" would replace the release folder.
    const fs::path relative = fs::path(path.substr(prefix.size())).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return false;
    file = fs::path(releaseDir_) / relative;
    return fs::is_regular_file(file);
  }

  std::string releaseDir_;
  std::string version_;
  std::mutex mutex_;
  int corrupted_ = 0;
};

}  // namespace

UpdateStandin::UpdateStandin(int port, std::string releaseDir, std::string version) {
  communicator_ = MakeServerCommunicator();
  try {
    Ice::ObjectPtr servant = new FileServerStandin(std::move(releaseDir), std::move(version));
    port_ = Serve(communicator_, kFileServer, port, Guarded(kFileServer, servant, scenario_, recorder_));
  } catch (...) {
    // The destructor does not run when the constructor throws, so the communicator has to be
    // destroyed here.
    communicator_->destroy();
    throw;
  }
}

UpdateStandin::~UpdateStandin() { Stop(); }

std::string UpdateStandin::ProxyText(const std::string& options) const {
  std::string text = std::string(kFileServer) + ":tcp -h 127.0.0.1 -p " + std::to_string(port_);
  if (!options.empty()) text += " " + options;
  return text;
}

void UpdateStandin::Stop() {
  if (!communicator_) return;
  // The destructor calls this too, perhaps after an earlier Stop, and an exception leaving it
  // there would end the program.
  try {
    communicator_->destroy();
  } catch (...) {
  }
}

void UpdateStandin::WaitForShutdown() { communicator_->waitForShutdown(); }

}  // namespace standins
