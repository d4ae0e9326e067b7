// The four exports of TuvakFetch. Each call reads its settings, builds its
// proxy on the process's communicator for those settings and runs one flow.
// Nothing throws out of them. The process's locale and
// current directory are left as they are: the calls run inside the HIS.
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "support/call_log.h"
#include "support/ice_settings.h"
#include "update/cut_off_run.h"
#include "update/install_lock.h"
#include "update/installation_user.h"
#include "update/path_helpers.h"
#include "update/tuvak_fetch.h"
#include "update/update_config.h"
#include "update/update_errors.h"
#include "update/update_flows.h"
#include "update/whole_version.h"

namespace {

using namespace update;

constexpr std::size_t kMessageSize = 1024;
constexpr std::size_t kNewVersionSize = 20;
constexpr char kProxyProperty[] = "FileServer.Proxy";
// A remote call without a time-out of its own in the proxy text.
constexpr int kDefaultCallTimeoutMs = 60000;

// One communicator for the process, made at the first call and kept while
// the update service's settings stay the same: making one starts its threads
// and checks every property given. A change of the settings makes a new one;
// the old one is destroyed once no call still uses it, the last at unload.
struct OwnedCommunicator {
  Ice::CommunicatorPtr communicator;
  std::string proxyText, defaultHost, warnConnections;
  // The service's proxy as these settings give it, parsed at its first use;
  // each call still checks the object's type with the service.
  std::mutex proxyLock;
  bool proxyMade = false;  // guarded by proxyLock
  Ice::ObjectPrx proxy;    // guarded by proxyLock
  ~OwnedCommunicator() {
    try {
      communicator->destroy();
    } catch (...) {
    }
  }
};

std::mutex communicatorLock;
std::shared_ptr<OwnedCommunicator> sharedCommunicator;  // guarded by communicatorLock

std::shared_ptr<OwnedCommunicator> CommunicatorFor(const UpdateConfig& config) {
  std::lock_guard<std::mutex> lock(communicatorLock);
  const auto& kept = sharedCommunicator;
  if (kept && kept->proxyText == config.fileServerProxy && kept->defaultHost == config.iceDefaultHost &&
      kept->warnConnections == config.iceWarnConnections)
    return kept;
  Ice::InitializationData data;
  data.properties = services::ice::PeerProperties();
  data.properties->setProperty(kProxyProperty, config.fileServerProxy);
  data.properties->setProperty("Ice.Default.Host", config.iceDefaultHost);
  data.properties->setProperty("Ice.Warn.Connections", config.iceWarnConnections);
  if (!config.fileServerProxy.empty() && services::ice::EndpointTimeout(config.fileServerProxy) <= 0)
    data.properties->setProperty(std::string(kProxyProperty) + ".InvocationTimeout",
                                 std::to_string(kDefaultCallTimeoutMs));
  auto made = std::make_shared<OwnedCommunicator>();
  made->communicator = services::ice::MakeCommunicator(data, {kProxyProperty});
  made->proxyText = config.fileServerProxy;
  made->defaultHost = config.iceDefaultHost;
  made->warnConnections = config.iceWarnConnections;
  sharedCommunicator = made;
  return made;
}

// The proxy of the update service, or null (no proxy text, or an object of
// another type). Throws what Ice throws.
TuvakAU::FileServerPrx MakeProxy(const UpdateConfig& config, std::shared_ptr<OwnedCommunicator>& holder) {
  holder = CommunicatorFor(config);
  Ice::ObjectPrx base;
  {
    std::lock_guard<std::mutex> lock(holder->proxyLock);
    if (!holder->proxyMade) {
      holder->proxy = holder->communicator->propertyToProxy(kProxyProperty);  // a bad text throws again next time
      holder->proxyMade = true;
    }
    base = holder->proxy;
  }
  return TuvakAU::FileServerPrx::checkedCast(base);
}

// A text for the caller's message buffer. One too long for it (a long
// list of what could not be put back) is cut before a note that says so,
// and goes whole into the call log.
void CopyMessage(const std::string& text, char* message) {
  if (text.size() < kMessageSize) {
    CopyToBuffer(text, message, kMessageSize);
    return;
  }
  InitLog();
  LogError(text);
  const std::string note = Ansi(texts::kMessageCut);
  std::vector<char> cut(kMessageSize - note.size(), '\0');
  CopyToBuffer(text, cut.data(), cut.size());
  CopyToBuffer(cut.data() + note, message, kMessageSize);
}

int RunExport(const UpdateKind& kind, bool update, const char* clientVersion, int force, char* newVersion,
              char* message) {
  CopyToBuffer(std::string(), message, kMessageSize);
  const std::string version = clientVersion ? clientVersion : "";
  std::string text;
  int result = 0;
  try {
    const UpdateConfig config = UpdateConfig::Read();
    // Run by root in this process, on what another user may write: not at
    // all (the upgrader, a program of its own, takes that user's rights).
    const std::string refused = update ? WhyRootMayNotActInProcess(config.installDir) : std::string();
    if (update && kind.honoursNoAutoUpdate && config.noAutoUpdate == "1") {
      result = -1;
      text = Ansi(texts::kNoAutoUpdate);
    } else if (!refused.empty()) {
      result = -1;
      text = refused;
    } else {
      // An update first settles a run that was cut off, whether the service
      // can be reached or not.
      const std::string installRoot = kind.usesInstallDir ? config.installDir : "";
      std::optional<InstallLock> lock;
      std::string installed = version;
      bool settled = false;
      if (update) {
        result = BeginClientUpdate(kind, installRoot, config.systemDir, config.trustedKey, lock, installed, text,
                                   &settled);
        if (result == 0 && !installRoot.empty())
          RememberWholeInstalledVersion(installRoot, config.systemDir, config.trustedKey);
      }
      if (result == 0) {
        result = -1;
        std::shared_ptr<OwnedCommunicator> holder;
        TuvakAU::FileServerPrx proxy;
        try {
          proxy = MakeProxy(config, holder);
          if (!proxy) text = Ansi(update ? kind.texts.noProxyUpdate : kind.texts.noProxyCheck);
        } catch (const IceUtil::Exception& e) {
          std::ostringstream printed;
          printed << e;
          text = Ansi(update ? kind.texts.iceAtSetUpUpdate : kind.texts.iceAtSetUpCheck) + printed.str();
        }
        if (proxy) {
          UpdateContext context{kind, proxy, installed, {}, {}, {}, config.systemDir, config.trustedKey, {}, {}, {}};
          if (update) {
            result = RunClientUpdate(context, installed, force, installRoot, lock, text);
          } else {
            std::string name;
            result = RunVersionCheck(context, version, name, text);
            if (result != -1) CopyToBuffer(name, newVersion, kNewVersionSize);
          }
        }
        // The settled run changed the installation, whatever this one did
        // not do: so say the result and its text.
        if (settled && (result == 0 || result == -1)) {
          const std::string why = result == -1 ? "\r\n" + text : std::string();
          result = 1;
          text = Ansi(texts::kCutOffRunSettled) + installed + why;
        }
      }
    }
  } catch (const std::exception& e) {
    result = -1;
    text = Ansi(update ? kind.texts.iceAtSetUpUpdate : kind.texts.iceAtSetUpCheck) + e.what();
  } catch (...) {
    result = -1;
    text = Ansi(update ? kind.texts.iceAtSetUpUpdate : kind.texts.iceAtSetUpCheck);
  }
  CopyMessage(text, message);
  return result;
}

int RepairExport(char* message) {
  CopyToBuffer(std::string(), message, kMessageSize);
  std::string text;
  int result = 0;
  try {
    const UpdateConfig config = UpdateConfig::Read();
    // No install root, no update: nothing to repair.
    if (!IsUsableInstallRoot(config.installDir) || !IsDirectory(config.installDir)) return 0;
    // Run by root in this process, where another user may write what the
    // repair reads: it is left to that user (or the upgrader).
    const std::string refused = WhyRootMayNotActInProcess(config.installDir);
    if (!refused.empty()) {
      if (!CutOffRunLeftIn(config.installDir)) return 0;
      CopyMessage(refused, message);
      return -1;
    }
    const InstallLock lock(config.installDir, kInstallLockWait);
    if (lock.waited()) result = 1;
    if (SettleCutOffRun(config.installDir, config.systemDir, config.trustedKey) != CutOffRun::None) result = 1;
  } catch (const std::exception& e) {
    result = -1;
    text = e.what();
  } catch (...) {
    result = -1;
    text = Ansi(kCoreUpdate.texts.updateFlow.other);
  }
  CopyMessage(text, message);
  return result;
}

}  // namespace

TVK_EXPORT int ClientAutoUpdate(const char* clientVersion, int force, char* message) {
  return RunExport(kCoreUpdate, true, clientVersion, force, nullptr, message);
}

TVK_EXPORT int CheckVersion(const char* clientVersion, char* newVersion, char* message) {
  return RunExport(kCoreUpdate, false, clientVersion, 0, newVersion, message);
}

TVK_EXPORT int ClientHTAutoUpdate(const char* clientVersion, int force, char* message) {
  return RunExport(kInterconnectionUpdate, true, clientVersion, force, nullptr, message);
}

TVK_EXPORT int CheckHTVersion(const char* clientVersion, char* newVersion, char* message) {
  return RunExport(kInterconnectionUpdate, false, clientVersion, 0, newVersion, message);
}

TVK_EXPORT int Tvk_RepairCutOffUpdate(char* message) { return RepairExport(message); }
