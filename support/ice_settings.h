#pragma once
// The one place where the project makes Ice communicators. The central
// services and the local reader service run Ice 3.3; this build links Ice
// 3.7, which needs a few settings to speak with them.

#include <Ice/Ice.h>

#include <string>
#include <vector>

namespace services::ice {

// Returns the time-out of the endpoint text's first "-t N" option in
// milliseconds, or -1 when no endpoint gives one ("-t infinite" counts as
// none). proxyText is a stringified proxy such as
// "QELNDivide:tcp  -p 17007 -t 300000".
int EndpointTimeout(const std::string& proxyText);

// The bound of a service call whose proxy gives no endpoint time-out, in
// milliseconds: no call waits for ever on a hung service.
constexpr int kDefaultCallBound = 300000;

// Sets the properties that every communicator of the project carries.
// proxyProperties names the proxy properties whose endpoint time-out also
// bounds the wait for a reply, kDefaultCallBound when they give none (see
// the .cpp).
void ApplyPeerSettings(const Ice::PropertiesPtr& properties,
                       const std::vector<std::string>& proxyProperties = {});

// New properties that already carry what ApplyPeerSettings sets (without
// proxy properties): start a communicator's properties from them.
Ice::PropertiesPtr PeerProperties();

// Makes a communicator from data (PeerProperties() when data has none)
// after ApplyPeerSettings. Throws what Ice::initialize throws.
Ice::CommunicatorPtr MakeCommunicator(Ice::InitializationData data,
                                      const std::vector<std::string>& proxyProperties = {});

// For proxies built from a text rather than a property: the proxy with an
// invocation time-out equal to the text's endpoint time-out, unchanged when
// the text gives none.
Ice::ObjectPrx WithEndpointInvocationTimeout(const Ice::ObjectPrx& proxy, const std::string& proxyText);

}  // namespace services::ice
