#include "support/ice_settings.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace services::ice {

namespace {

// Splits a proxy text into its endpoint texts: the parts after the identity,
// separated by ':' outside quotes.
std::vector<std::string> EndpointTexts(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  if (!parts.empty()) parts.erase(parts.begin());  // the identity and its options
  return parts;
}

}  // namespace

int EndpointTimeout(const std::string& proxyText) {
  for (const std::string& endpoint : EndpointTexts(proxyText)) {
    std::istringstream words(endpoint);
    std::string word;
    while (words >> word) {
      if (word != "-t") continue;
      std::string value;
      if (!(words >> value)) return -1;
      if (value == "infinite") return -1;
      char* end = nullptr;
      long ms = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || ms <= 0 || ms > 0x7fffffffL) return -1;
      return static_cast<int>(ms);
    }
  }
  return -1;
}

namespace {

// Ice checks every name it is given against its whole table of property
// names, which costs more than the rest of making a communicator's
// properties: a value already in place is not given again.
void Set(const Ice::PropertiesPtr& properties, const std::string& name, const std::string& value) {
  if (properties->getProperty(name) != value) properties->setProperty(name, value);
}

}  // namespace

void ApplyPeerSettings(const Ice::PropertiesPtr& properties, const std::vector<std::string>& proxyProperties) {
  // A 3.3 peer refuses encapsulations in encoding 1.1, the 3.7 default. It
  // must be a property: a checkedCast's ice_isA would otherwise already have
  // gone out in 1.1 before ice_encodingVersion could change a proxy.
  Set(properties, "Ice.Default.EncodingVersion", "1.0");
  // 3.3 servers send no heartbeats. With 3.7's default connection
  // management a call whose reply takes longer than the idle time-out (60 s)
  // would be aborted, and the service calls may take minutes. No heartbeats
  // of our own either: a 3.3 server only warns about them.
  Set(properties, "Ice.ACM.Client.Heartbeat", "0");
  Set(properties, "Ice.ACM.Client.Close", "0");
  // These would make Ice reopen the host process's stdout and stderr on
  // files; the libraries run inside someone else's process.
  Set(properties, "Ice.StdOut", "");
  Set(properties, "Ice.StdErr", "");
  // In 3.3 an endpoint's -t bounded the whole call including the wait for
  // the reply; in 3.7 it bounds only connection activity. The invocation
  // time-out restores the old bound. An endpoint without -t (the outpatient
  // service's default has none) gets the other services' bound, so that a
  // hung service cannot hold the caller's thread for ever.
  for (const std::string& name : proxyProperties) {
    const std::string key = name + ".InvocationTimeout";
    if (!properties->getProperty(key).empty()) continue;
    int timeout = EndpointTimeout(properties->getProperty(name));
    properties->setProperty(key, std::to_string(timeout > 0 ? timeout : kDefaultCallBound));
  }
}

Ice::PropertiesPtr PeerProperties() {
  static const Ice::PropertiesPtr* settled = [] {
    auto* made = new Ice::PropertiesPtr(Ice::createProperties());  // never destroyed under a late caller
    ApplyPeerSettings(*made);
    return made;
  }();
  return (*settled)->clone();
}

Ice::CommunicatorPtr MakeCommunicator(Ice::InitializationData data, const std::vector<std::string>& proxyProperties) {
  if (!data.properties) data.properties = PeerProperties();
  ApplyPeerSettings(data.properties, proxyProperties);
  return Ice::initialize(data);
}

Ice::ObjectPrx WithEndpointInvocationTimeout(const Ice::ObjectPrx& proxy, const std::string& proxyText) {
  int timeout = EndpointTimeout(proxyText);
  if (!proxy || timeout <= 0) return proxy;
  return proxy->ice_invocationTimeout(timeout);
}

}  // namespace services::ice
