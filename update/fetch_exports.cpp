// The four exports of TuvakFetch. Each call reads its settings, builds its
// own communicator and proxy, runs one flow and destroys the communicator
// before it returns. Nothing throws out of them. The process's locale and
// current directory are left as they are: the calls run inside the HIS.
#include <sstream>

#include "support/ice_settings.h"
#include "update/tuvak_fetch.h"
#include "update/update_config.h"
#include "update/update_errors.h"
#include "update/update_flows.h"

namespace {

using namespace update;

constexpr std::size_t kMessageSize = 1024;
constexpr std::size_t kNewVersionSize = 20;
constexpr char kProxyProperty[] = "FileServer.Proxy";
// A remote call without a time-out of its own in the proxy text.
constexpr int kDefaultCallTimeoutMs = 60000;

struct CommunicatorHolder {
  Ice::CommunicatorPtr communicator;
  ~CommunicatorHolder() {
    if (!communicator) return;
    try {
      communicator->destroy();
    } catch (...) {
    }
  }
};

// The proxy of the update service, or null (no proxy text, or an object of
// another type). Throws what Ice throws.
TuvakAU::FileServerPrx MakeProxy(const UpdateConfig& config, CommunicatorHolder& holder) {
  Ice::InitializationData data;
  data.properties = services::ice::PeerProperties();
  data.properties->setProperty(kProxyProperty, config.fileServerProxy);
  data.properties->setProperty("Ice.Default.Host", config.iceDefaultHost);
  data.properties->setProperty("Ice.Warn.Connections", config.iceWarnConnections);
  if (!config.fileServerProxy.empty() && services::ice::EndpointTimeout(config.fileServerProxy) <= 0)
    data.properties->setProperty(std::string(kProxyProperty) + ".InvocationTimeout",
                                 std::to_string(kDefaultCallTimeoutMs));
  holder.communicator = services::ice::MakeCommunicator(data, {kProxyProperty});
  return TuvakAU::FileServerPrx::checkedCast(holder.communicator->propertyToProxy(kProxyProperty));
}

int RunExport(const UpdateKind& kind, bool update, const char* clientVersion, int force, char* newVersion,
              char* message) {
  CopyToBuffer(std::string(), message, kMessageSize);
  const std::string version = clientVersion ? clientVersion : "";
  std::string text;
  int result = -1;
  try {
    const UpdateConfig config = UpdateConfig::Read();
    if (update && kind.honoursNoAutoUpdate && config.noAutoUpdate == "1") {
      text = Ansi(texts::kNoAutoUpdate);
    } else {
      CommunicatorHolder holder;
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
        UpdateContext context{kind, proxy, version, {}, {}, {}, config.systemDir, config.trustedKey};
        if (update) {
          result = RunClientUpdate(context, version, force, kind.usesInstallDir ? config.installDir : "", text);
        } else {
          std::string name;
          result = RunVersionCheck(context, version, name, text);
          if (result != -1) CopyToBuffer(name, newVersion, kNewVersionSize);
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
  CopyToBuffer(text, message, kMessageSize);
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
