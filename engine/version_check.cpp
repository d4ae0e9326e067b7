#include "engine/version_check.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/component_libraries.h"
#include "support/call_log.h"
#include "support/pharmecy_config.h"
#include "support/text_convert.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/shared_library.h"
#include "platform/path_writers.h"
#include "update/tuvak_fetch.h"
#include "update/upgrader/exit_codes.h"

// A HIS process may hold the update library of a version made before it
// could repair a cut-off update (an object of that version was made first,
// and the loader keeps its libraries): this component then loads and does
// without the repair, rather than failing to load.
extern "C" __attribute__((weak)) int Tvk_RepairCutOffUpdate(char* message);

namespace {

constexpr char kUpgraderName[] = "TuvakUpgrader";

void CopyCut(const char* text, char* buffer, std::size_t size) {
  std::strncpy(buffer, text, size - 1);
  buffer[size - 1] = '\0';
}

std::string TextOr(const std::exception& e, const std::string& fallback) {
  const char* what = e.what();
  return (what && *what) ? std::string(what) : fallback;
}

}  // namespace

int CallCheckVersion(const std::string& clientVersion, char* newVersion, char* message) {
  try {
    return CheckVersion(clientVersion.c_str(), newVersion, message);
  } catch (const std::exception& e) {
    CopyCut(TextOr(e, WStringToString(L"自动升级动态库未知异常！")).c_str(), message, kVersionMessageBufferSize);
  } catch (...) {
    CopyCut(WStringToString(L"自动升级动态库未知异常！").c_str(), message, kVersionMessageBufferSize);
  }
  return -1;
}

namespace {
std::optional<std::string>& FolderOverride() {
  static std::optional<std::string> folder;
  return folder;
}
}  // namespace

void SetComponentFolderForTesting(std::optional<std::string> folder) { FolderOverride() = std::move(folder); }

std::string ComponentFolder() {
  if (FolderOverride()) return *FolderOverride();
  std::string dir = platform::ModuleDir(reinterpret_cast<const void*>(&ComponentFolder));
  // A name without a folder, or one relative to whatever the current folder
  // is, does not say where the component lies.
  if (dir.empty() || dir.front() != '/') return "";
  // The whole path, however long.
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

namespace {

// Asks the update library; on "update needed" answers what `onUpdate` says
// (0 go on, -1 refuse with its message). -1 with a message when the check
// fails, 0 when the version is current.
int AskForUpdate(const std::string& registeredVersion, const std::function<int()>& onUpdate,
                 const wchar_t* unknownFailure, std::string& message) {
  try {
    std::vector<char> newVersion(kNewVersionBufferSize, '\0');
    std::vector<char> text(kVersionMessageBufferSize, '\0');
    int answer = CallCheckVersion(registeredVersion, newVersion.data(), text.data());
    if (answer == 1) return onUpdate();
    if (answer == -1) {
      message = text.data();
      return -1;
    }
    return 0;
  } catch (const std::exception& e) {
    message = TextOr(e, WStringToString(unknownFailure));
  } catch (...) {
    message = WStringToString(unknownFailure);
  }
  return -1;
}

}  // namespace

namespace {

constexpr wchar_t kVersionMismatch[] = L"本地动态库版本不匹配，可能是由于自动升级之后系统没有重启造成。";

// A library of the component's own (one the build installs) in its folder
// that this process has mapped from another folder ("" when there is none).
// The component's libraries go by their names, and the loader keeps the
// first library of a name for the whole process: a HIS that made an object
// before an update and makes one of the new version after it has the new
// component calling the previous version's card, PIN-pad, receipt and
// update libraries. Other libraries in the folder (a maker's kit may bring
// a copy of a system library) are not the component's to check.
std::string LibraryOfAnotherFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::set<std::string> names;
  std::error_code error;
  for (const char* own : kComponentLibraries)
    if (fs::is_regular_file(fs::path(folder) / own, error)) names.insert(own);
  for (const std::string& path : platform::MappedLibraryPaths()) {
    const std::string name = fs::path(path).filename().string();
    if (!names.count(name)) continue;
    // As a rule the loader names the library by the component's own path.
    if (path == folder + "/" + name) continue;
    const std::string mapped = platform::ResolvedFolderOf(path);
    if (mapped != folder) return mapped + "/" + name;
  }
  return "";
}

std::optional<std::chrono::milliseconds>& RunBoundOverride() {
  static std::optional<std::chrono::milliseconds> bound;
  return bound;
}

std::function<void()>& AfterLookedAt() {
  static std::function<void()> action;
  return action;
}

// The end of the upgrader this process started in a session of its own
// (its group is its pid): its exit status, or nothing where it was ended
// by a signal, or had not ended within the bound, when its whole group is
// ended and it is reaped, and the wait is said in the call log.
std::optional<int> WaitForUpgrader(pid_t pid, const std::string& upgrader) {
  const std::chrono::milliseconds bound = RunBoundOverride().value_or(kUpgraderRunBound);
  const auto until = std::chrono::steady_clock::now() + bound;
  bool ended = false;
  for (;;) {
    // Seen, not yet reaped: its group stays its own until it is.
    siginfo_t info{};
    const int seen = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (seen == 0 && info.si_pid == pid) {
      ended = true;
      break;
    }
    if (seen < 0 && errno != EINTR) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    const std::chrono::steady_clock::duration left = until - now;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
  }
  if (!ended) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) {
    LogError(WStringToString(L"升级程序") + upgrader + WStringToString(L"在") + std::to_string(bound.count()) +
             WStringToString(L"毫秒内未结束，已结束其整个进程组。"));
    return std::nullopt;
  }
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

// The upgrader as this process starts it: from the file looked at. Run by
// root, only where nobody but root may change it or what it loads beside
// itself (every folder and link on the way too), as a HIS of root's loads
// its component, beside which the upgrader lies, only from such a folder:
// where another user may (the installation changed since the component
// was loaded), it is not started (`notStarted`, `writers` says who, one a
// line).
struct Upgrader {
  platform::FileDescriptor file;  // not open: nothing to start (`error` says why)
  int error = 0;
  bool notStarted = false;
  std::string writers;
};
Upgrader LookAtUpgrader(const std::string& path) {
  Upgrader found;
  platform::PathWriters writers;
  const platform::CountedPath walked = platform::WalkCountingWriters(path, writers);
  struct stat st {};
  // One that is not there, or is no plain file, is not started: nothing
  // is started by its path.
  if (!walked.object || ::fstat(walked.object.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    found.error = walked.missing || !walked.object ? ENOENT : EACCES;
    return found;
  }
  platform::CountFilesIn(walked.folder.get(), platform::FolderOf(walked.path), writers);
  if (::geteuid() == 0 && !writers.RootsAlone()) {
    found.notStarted = true;
    for (const std::string& line : writers.Said()) found.writers += "\r\n" + line;
    return found;
  }
  errno = 0;
  found.file = platform::OpenForReading(walked.object.get());
  if (!found.file) found.error = errno ? errno : EACCES;
  return found;
}

}  // namespace

void SetUpgraderRunBoundForTesting(std::optional<std::chrono::milliseconds> bound) { RunBoundOverride() = bound; }

void SetAfterUpgraderLookedAtForTesting(std::function<void()> action) { AfterLookedAt() = std::move(action); }

namespace {

// The store names another version than this component's: an update that
// is running is waited for, and one that was cut off is taken back, so that
// the counter opens on one whole version, at the latest after the restart
// that the refusal asks for. 1 when the installation may have changed, 0
// when there was nothing to wait for or take back, -1 (message set) when it
// could not be settled.
int SettleUpdate(std::string& message) {
  if (!Tvk_RepairCutOffUpdate) return 0;
  std::vector<char> text(kVersionMessageBufferSize, '\0');
  const int settled = Tvk_RepairCutOffUpdate(text.data());
  if (settled < 0) message = text.data();
  return settled;
}

}  // namespace

int CheckVersionAndUpgrade(std::string registeredVersion, std::string componentVersion, std::string& folder,
                           std::string& message, std::string* versionAfterRepair) {
  // The object read the installed version when it was made; another
  // process may have settled a cut-off update since.
  if (registeredVersion != componentVersion) {
    const std::string now = PharmecyConfig().SystemVar;
    if (now != registeredVersion) {
      registeredVersion = now;
      if (versionAfterRepair) *versionAfterRepair = registeredVersion;
    }
  }
  if (registeredVersion != componentVersion) {
    const int settled = SettleUpdate(message);
    if (settled < 0) return -1;
    if (settled > 0) {
      registeredVersion = PharmecyConfig().SystemVar;
      if (versionAfterRepair) *versionAfterRepair = registeredVersion;
    }
  }
  if (registeredVersion != componentVersion) {
    message = WStringToString(kVersionMismatch) + WStringToString(L"注册版本号为：") + registeredVersion +
              WStringToString(L",动态库版本号为：") + componentVersion;
    return -1;
  }
  // Without the component's folder there is no upgrader to trust, nor a
  // place to look for one.
  const std::string componentFolder = ComponentFolder();
  if (componentFolder.empty()) {
    message = WStringToString(L"无法确定医保核心组件动态库所在的文件夹，不能检查版本更新，请重新安装医保核心组件。");
    return -1;
  }
  // Only a new process loads the libraries of this component's own folder.
  const std::string foreign = LibraryOfAnotherFolder(componentFolder);
  if (!foreign.empty()) {
    message = WStringToString(kVersionMismatch) + WStringToString(L"动态库版本号为：") + componentVersion +
              WStringToString(L",进程已加载的动态库") + foreign + WStringToString(L"不在组件文件夹") + componentFolder +
              WStringToString(L"中。");
    return -1;
  }
  folder = componentFolder;
  return AskForUpdate(
      registeredVersion,
      [&] {
        const std::string upgrader = folder + "/" + kUpgraderName;
        const Upgrader found = LookAtUpgrader(upgrader);
        if (AfterLookedAt()) AfterLookedAt()();
        if (found.notStarted) {
          // As after an update that failed having changed nothing.
          LogError(WStringToString(L"以root身份运行的HIS不启动root以外的用户可写入的升级程序") + upgrader +
                   WStringToString(L"，未做任何更改。请以HIS的用户身份运行HIS，或使升级程序、其旁的文件及其路径上的"
                                   L"文件夹只由root写入:") +
                   found.writers);
          if (PharmecyConfig().SystemVar == componentVersion) return 0;
          message = WStringToString(L"现有版本需要更新，更新之后需要重新启动应用程序。");
          return -1;
        }
        // In a session of its own: the hang-up of the HIS's terminal, or
        // its Ctrl-C, does not cut an update off half-way.
        platform::SpawnResult run;
        if (found.file) {
          run = platform::StartProgram(upgrader, {}, false, platform::Session::Own, found.file.get());
        } else {
          run.error = found.error;
        }
        if (run.started) run.exitCode = WaitForUpgrader(run.pid, upgrader);
        if (!run.started) {
          message = WStringToString(L"现有版本需要更新，但无法启动升级程序") + std::string(kUpgraderName) +
                    WStringToString(L"，请重新启动应用程序。");
          LogError(WStringToString(L"无法启动升级程序：") + upgrader + " (" + std::strerror(run.error) + ")");
          return -1;
        }
        // What the installation became decides, not that an update was
        // wanted: while it is this component's version, whole and not changed
        // by the upgrader (nothing to install, or an update that failed
        // having changed nothing, a record of a cut-off update it refused
        // among them), the counter goes on selling with it rather than being
        // refused at every Open until the service offers a release that
        // installs. Why is in the upgrader's lines of the call log. Any other
        // end (an update, one that left it incomplete or whose outcome is
        // unknown, another version installed meanwhile) asks for the new
        // start.
        const bool unchanged = run.exitCode == upgrader::kNoUpdate || run.exitCode == upgrader::kFailedUnchanged;
        if (unchanged && PharmecyConfig().SystemVar == componentVersion) {
          const std::string why = WStringToString(run.exitCode == upgrader::kNoUpdate
                                                      ? L"系统升级无更新，继续使用现有版本"
                                                      : L"系统升级失败，原有版本无变化，继续使用现有版本") +
                                  componentVersion + WStringToString(L"。");
          if (run.exitCode == upgrader::kNoUpdate) {
            LogWarn(why);
          } else {
            LogError(why);
          }
          return 0;
        }
        message = WStringToString(L"现有版本需要更新，更新之后需要重新启动应用程序。");
        return -1;
      },
      L"自动升级程序未知异常！", message);
}

int CheckClientVersion(std::string registeredVersion, std::string, std::string, std::string& message) {
  return AskForUpdate(
      registeredVersion,
      [&] {
        message = WStringToString(L"现有版本需要更新，请重新启动应用程序。");
        return -1;
      },
      L"未知异常！", message);
}
