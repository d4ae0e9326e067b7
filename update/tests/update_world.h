#pragma once
// A world for the update's tests: a private registry and folders, a release
// folder signed with a key made for the test, and the stand-in update
// service serving it in this process.

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hex_text.h"
#include "platform/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"
#include "update_standin.h"

namespace update::testing {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

using platform::testing::RunProgram;

inline fs::path SignRelease() { return fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/sign-release"; }

// The MD5 of a file in upper-case hexadecimal, as a release list gives it.
inline std::string Md5Hex(const fs::path& file) {
  const std::string bytes = ReadText(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return platform::HexUpper(digest, length);
}

inline void SetPharmecy(const std::string& name, const std::string& value) {
  namespace reg = platform::registry;
  reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", name, reg::Value::String(value));
}

struct UpgraderRun {
  int status = -1;  // its exit code; -1 when it did not exit (killed)
  std::string output;
};

// Runs the upgrader without a display.
inline UpgraderRun Upgrader(std::vector<std::string> args) {
  args.insert(args.begin(), (fs::path(TUVAK_BINARY_DIR) / "bin/TuvakUpgrader").string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) envStore.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  UpgraderRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

class UpdateWorld {
 public:
  static constexpr const char* kInstalled = "1.00.0100";
  static constexpr const char* kRelease = "1.00.0200";

  UpdateWorld() {
    fs::create_directories(release());
    fs::create_directories(install());
    fs::create_directories(system());
    MakeKey("release", releaseKey_, releasePublic_);
    service_ = std::make_unique<standins::UpdateStandin>(0, release().string(), kRelease);
    SetPharmecy("FileServer.Proxy", service_->ProxyText("-t 10000"));
    SetPharmecy("InstallDir", install().string());
    SetPharmecy("UpdateSystemDir", system().string());
    SetPharmecy("UpdateTrustedKey", ReadText(releasePublic_));
    SetPharmecy("SystemVar", kInstalled);
  }

  const fs::path& dir() const { return world_.dir(); }
  fs::path release() const { return dir() / "release"; }
  fs::path install() const { return dir() / "install"; }
  fs::path system() const { return dir() / "system"; }
  fs::path versionDir() const { return install() / kRelease; }
  standins::UpdateStandin& service() { return *service_; }

  // Lays a release file and the list; call Sign() after the last file.
  void AddFile(const std::string& name, const std::string& bytes, bool executable = false) {
    WriteText(release() / name, bytes);
    if (executable) fs::permissions(release() / name, fs::perms::owner_exec, fs::perm_options::add);
  }
  void SetList(const std::string& xml) { WriteText(release() / "filelist.xml", xml); }
  // Completes the list as tools/sign-release/make-filelist writes it, then
  // signs every file and the list with the release key: a file its owner
  // may execute is marked as a program.
  void Sign() {
    CompleteList();
    ASSERT_EQ(RunProgram({SignRelease().string(), releaseKey_.string(), release().string()}), 0);
  }
  // The root names the release's version, and every entry of a file the
  // release holds carries its MD5 and size; what the list gives stays.
  void CompleteList() {
    std::string list = ReadText(release() / "filelist.xml");
    const std::regex root(R"(<([A-Za-z_][^\s/>]*))");
    std::smatch m;
    if (std::regex_search(list, m, root) && list.substr(m.position(), list.find('>', m.position()) - m.position())
                                                    .find(" version=") == std::string::npos)
      list.insert(m.position() + m.length(), std::string(" version=\"") + kRelease + "\"");
    const std::regex entry(R"(<file\b[^>]*?(/?)>)"), name(R"re(\sname="([^"]*)")re");
    std::string done;
    auto from = list.cbegin();
    for (std::sregex_iterator it(list.cbegin(), list.cend(), entry), end; it != end; ++it) {
      std::string element = it->str();
      std::smatch named;
      const fs::path file = std::regex_search(element, named, name) ? release() / named[1].str() : fs::path();
      if (!file.empty() && fs::is_regular_file(file) && element.find(" md5=") == std::string::npos) {
        const bool program = (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
        element.insert(element.size() - 1 - (*it)[1].length(),
                       " md5=\"" + Md5Hex(file) + "\" size=\"" + std::to_string(fs::file_size(file)) + "\"" +
                           (program ? " executable=\"1\"" : ""));
      }
      done.append(from, (*it)[0].first).append(element);
      from = (*it)[0].second;
    }
    done.append(from, list.cend());
    SetList(done);
  }
  // Signs one file of the release (the list too) anew, with the release key
  // or with a key the client does not trust.
  void SignOne(const std::string& name, bool otherKey = false) {
    fs::path key = releaseKey_;
    if (otherKey) {
      fs::path pub;
      MakeKey("other", key, pub);
    }
    ASSERT_EQ(RunProgram({"/usr/bin/openssl", "dgst", "-sha256", "-sign", key.string(), "-out",
                          (release() / (name + ".sig")).string(), (release() / name).string()}),
              0);
  }
  void SignWithOtherKey(const std::string& name) { SignOne(name, true); }
  // The site changes its release key: the release is signed with a new one
  // from here on, and the client trusts that one alone.
  void ChangeReleaseKey() {
    MakeKey("release-" + std::to_string(++keyChanges_), releaseKey_, releasePublic_);
    SetPharmecy("UpdateTrustedKey", ReadText(releasePublic_));
  }
  // The release folder served as `version` from here on (its list names
  // that version itself), by a stand-in service of its own.
  void Serve(const std::string& version) {
    service_ = std::make_unique<standins::UpdateStandin>(0, release().string(), version);
    SetPharmecy("FileServer.Proxy", service_->ProxyText("-t 10000"));
  }
  std::string releasePublicKey() const { return ReadText(releasePublic_); }

  // Every file under a folder, with no leftover of a download.
  static std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (!e.is_directory()) names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  void MakeKey(const std::string& stem, fs::path& key, fs::path& pub) {
    key = dir() / (stem + "-key.pem");
    pub = dir() / (stem + "-public.pem");
    ASSERT_EQ(RunProgram({SignRelease().string(), "--new-key", key.string(), pub.string()}), 0);
  }

  platform::testing::TempWorld world_;
  fs::path releaseKey_, releasePublic_;
  int keyChanges_ = 0;
  std::unique_ptr<standins::UpdateStandin> service_;
};

}  // namespace update::testing
