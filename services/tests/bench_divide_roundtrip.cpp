// One DrugDivide with 100 fee lines against the stand-in on loopback, and
// the marshalling of the same request alone.

#include <benchmark/benchmark.h>

#include "support/ice_settings.h"
#include "services/mz_divide_client.h"
#include "standin.h"

namespace {

// Times the same request in two ways, so that the cost of a whole client call can be set against
// the cost of encoding and decoding. Request() builds a fixed trade, and both benchmarks call it
// before their timed loops, which keeps its construction out of the figures. The round trip goes
// through MZDivideClient to a server in the same process; the other benchmark writes and reads the
// trade in memory and also reports its encoded size.
LCYB::Trade Request() {
  LCYB::Trade trade = LCYB::Trade();
  trade.tradeno = L"T20240301-0001";
  trade.trademiname = L"第一人民医院药店";
  trade.person.personname = L"张三";
  for (int i = 0; i < 100; ++i) {
    LCYB::FeeItem item = LCYB::FeeItem();
    item.itemno = i;
    item.hiscode = L"HIS" + std::to_wstring(i);
    item.hisitemname = L"阿莫西林胶囊";
    item.specification = L"0.25g*24粒";
    item.unitprice = 12.5;
    item.count = 2;
    item.fee = 25;
    trade.feeitems.push_back(item);
  }
  return trade;
}

void BM_DrugDivideRoundTrip(benchmark::State& state) {
  // Declared before the client, so it is destroyed after it. ProxyText supplies the address, which
  // keeps a port number out of the benchmark.
  standins::StandinServer server({{standins::kMZDivide, 0}});
  Ice::InitializationData data;
  data.properties = Ice::createProperties();
  data.properties->setProperty("MZDivide.Proxy", server.ProxyText(standins::kMZDivide));
  int result = 0;
  std::wstring message;
  services::MZDivideClient client(data, result, message);
  const LCYB::Trade request = Request();
  LCYB::Trade reply = LCYB::Trade();
  LCYB::StatInfoSeq messages;
  for (auto _ : state) {
    if (client.DrugDivide(request, reply, messages) != 0) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_DrugDivideRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_DrugDivideMarshalling(benchmark::State& state) {
  Ice::CommunicatorPtr communicator = services::ice::MakeCommunicator(Ice::InitializationData());
  const LCYB::Trade request = Request();
  for (auto _ : state) {
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    out.write(request);
    // The pair points into the buffer of out and copies nothing, so out has to live as long as in.
    std::pair<const Ice::Byte*, const Ice::Byte*> bytes(out.b.begin(), out.b.end());
    Ice::InputStream in(communicator, Ice::Encoding_1_0, bytes);
    // Declared inside the loop, so each pass decodes into a new trade and its allocations are part
    // of the time.
    LCYB::Trade decoded;
    in.read(decoded);
    benchmark::DoNotOptimize(decoded);
  }
  // Encoded once more after the loop, outside the timing. The figure is the trade's body alone,
  // without encapsulation or protocol header.
  state.counters["bytes"] = [&] {
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    out.write(request);
    return static_cast<double>(out.b.size());
  }();
  communicator->destroy();
}
BENCHMARK(BM_DrugDivideMarshalling)->Unit(benchmark::kMicrosecond);

}  // namespace
