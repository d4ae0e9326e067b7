// One resend of a backlog of kept client error records (about 300 bytes
// each) to the stand-in QELN service on loopback, at 100, 1,000 and 10,000
// records, with no bound on its time: its cost against the backlog.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/error_report/client_error_report.h"
#include "services/qeln_divide_client.h"
#include "standin.h"

namespace {

// Only the number in ComErrMsg differs between records. The text comes back without a line end,
// which the caller adds.
std::string Line(int number) {
  LCYB::ClientErrorInfo info = LCYB::ClientErrorInfo();
  info.CardErrorMsg = std::wstring(100, L'卡');
  info.ComErrMsg = L"bench " + std::to_wstring(number);
  info.CVersion = L"1.00.0100";
  info.ErrTime = 45000.25;
  info.ICNo = L"IC000001";
  info.PSAM = L"123456789012";
  info.TradeNo = L"T20240301-0001";
  info.code = 2;
  return error_log_detail::FormatLine(info);
}

void BM_ResendBacklog(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  // mkdtemp replaces the X characters in place, so the path has to be a writable string and is
  // turned into a path object only afterwards.
  std::string base = (std::filesystem::temp_directory_path() / "tuvak-bench-XXXXXX").string();
  if (!::mkdtemp(base.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path folder = base;
  standins::StandinServer server({{standins::kQELNDivide, 0}});
  Ice::InitializationData data;
  data.properties = Ice::createProperties();
  data.properties->setProperty(services::QELNDivideClient::kProxyProperty, server.ProxyText(standins::kQELNDivide));
  int result = 0;
  std::wstring message;
  services::QELNDivideClient client(data, result, message);
  std::string backlog;
  for (int i = 0; i < records; ++i) backlog += Line(i) + "\r\n";

  for (auto _ : state) {
    state.PauseTiming();
    // Written anew in each round with the clock stopped, since a complete resend leaves no log
    // file behind. The temporary stream closes at the end of the statement, so the whole backlog
    // is on disk before the resend starts.
    std::ofstream(folder / kLocalErrorLogName, std::ios::binary) << backlog;
    // Emptied so that the count below covers this round only.
    server.recorder().Clear();
    state.ResumeTiming();
    ResendLocalErrorLog(folder.string(), &client, std::chrono::hours(1));
    state.PauseTiming();
    // Both signs are needed: the log is gone and the server has recorded exactly as many calls as
    // there were records.
    if (std::filesystem::exists(folder / kLocalErrorLogName) ||
        static_cast<int>(server.recorder().Records().size()) != records)
      state.SkipWithError("not every record was sent");
    state.ResumeTiming();
  }
  // Totals over the whole run: 5 rounds of 1,000 records count as 5,000 items.
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(backlog.size()));
  state.SetComplexityN(records);
  std::error_code ec;
  // The error_code form keeps a failed clean-up from throwing out of the benchmark.
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ResendBacklog)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
