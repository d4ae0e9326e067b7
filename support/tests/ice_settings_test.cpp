/*
 * Checks how the time-out written in an Ice proxy text ends up as the proxy's invocation time-out.
 * EndpointTimeout reads the number from the text, ApplyPeerSettings stores it as a property beside
 * each named proxy, and MakeCommunicator builds a communicator whose proxies carry it. The proxy
 * properties have to be set before either of the last two runs, since their text is the input.
 */
#include "support/ice_settings.h"

#include <gtest/gtest.h>

namespace {

using services::ice::ApplyPeerSettings;
using services::ice::EndpointTimeout;

TEST(EndpointTimeout, ReadsTheFirstEndpointsTimeOut) {
  // The time-out may come from a later endpoint: with none on tcp, the 700 on udp is returned. A
  // missing, non-numeric or partly numeric value such as 12ab gives -1.
  const std::pair<const char*, int> cases[] = {
      {"QELNDivide:tcp  -p 17007 -t 300000", 300000},
      {"NationDivide:tcp -p 17030 -t 180000", 180000},
      {"CountryDiagDivide:tcp -t 500 -p 17009", 500},
      {"MZDivide:tcp -p 18000:udp -p 18000", -1},
      {"MZDivide:tcp -p 18000:udp -p 18000 -t 700", 700},
      {"X:tcp -p 1 -t infinite", -1},
      {"X:tcp -p 1 -t", -1},
      {"X:tcp -p 1 -t 12ab", -1},
      {"X -t 900:tcp -p 1", -1},  // identity options are not an endpoint's
      {"", -1},
  };
  for (const auto& [text, timeout] : cases) EXPECT_EQ(EndpointTimeout(text), timeout) << text;
}

TEST(PeerSettings, SetWhatA33PeerNeeds) {
  Ice::PropertiesPtr properties = Ice::createProperties();
  // Both log paths are set first so that the empty results below show they were cleared.
  properties->setProperty("Ice.StdOut", "C:\\Ice.log");
  properties->setProperty("Ice.StdErr", "C:\\IceErr.log");
  properties->setProperty("QELNDivide.Proxy", "QELNDivide:tcp  -p 17007 -t 300000");
  properties->setProperty("MZDivide.Proxy", "MZDivide:tcp -p 18000:udp -p 18000");
  ApplyPeerSettings(properties, {"QELNDivide.Proxy", "MZDivide.Proxy"});
  EXPECT_EQ(properties->getProperty("Ice.Default.EncodingVersion"), "1.0");
  EXPECT_EQ(properties->getProperty("Ice.ACM.Client.Heartbeat"), "0");
  EXPECT_EQ(properties->getProperty("Ice.ACM.Client.Close"), "0");
  EXPECT_EQ(properties->getProperty("Ice.StdOut"), "");
  EXPECT_EQ(properties->getProperty("Ice.StdErr"), "");
  EXPECT_EQ(properties->getProperty("QELNDivide.Proxy.InvocationTimeout"), "300000");
  // An endpoint without a time-out gets the other services' bound.
  EXPECT_EQ(properties->getProperty("MZDivide.Proxy.InvocationTimeout"), "300000");
}

TEST(PeerSettings, ProxiesFromPropertiesCarryEncodingAndTimeOut) {
  Ice::InitializationData data;
  data.properties = Ice::createProperties();
  data.properties->setProperty("QELNDivide.Proxy", "QELNDivide:tcp  -p 17007 -t 300000");
  data.properties->setProperty("MZDivide.Proxy", "MZDivide:tcp -p 18000:udp -p 18000");
  Ice::CommunicatorPtr communicator =
      services::ice::MakeCommunicator(data, {"QELNDivide.Proxy", "MZDivide.Proxy"});
  Ice::ObjectPrx qeln = communicator->propertyToProxy("QELNDivide.Proxy");
  EXPECT_EQ(qeln->ice_getEncodingVersion(), Ice::Encoding_1_0);
  EXPECT_EQ(qeln->ice_getInvocationTimeout(), 300000);
  EXPECT_EQ(communicator->propertyToProxy("MZDivide.Proxy")->ice_getInvocationTimeout(), 300000);
  // A proxy made from plain text has no property name to hang a time-out on, so the helper is
  // given the text again and takes 2500 from it.
  Ice::ObjectPrx fromText = communicator->stringToProxy("ReaderService:tcp -h 127.0.0.1 -p 18606 -t 2500");
  EXPECT_EQ(services::ice::WithEndpointInvocationTimeout(fromText, "ReaderService:tcp -h 127.0.0.1 -p 18606 -t 2500")
                ->ice_getInvocationTimeout(),
            2500);
  // A communicator must be destroyed explicitly; the checks above are EXPECTs, so a failed
  // comparison still gets here.
  communicator->destroy();
}

}  // namespace
