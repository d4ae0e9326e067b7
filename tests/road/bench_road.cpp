// The counter road against the stand-ins (no simulated latency): one sale
// per iteration through his-console and the stand-in reader kit. Reports
// the CPU time his-console spent per sale, the card's APDUs per sale and
// the milliseconds of each call.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <map>
#include <sstream>

#include "tests/road/road_world.h"

namespace {

const std::vector<std::vector<std::string>> kSale = {
    {"Open"},
    {"GetCardInfo"},
    {"GetPersonInfo_Drugstore", "@person-query.xml"},
    {"Divide_Drugstore", "@divide-info.xml"},
    {"CommitTradeState_Drugstore", "{tradeno}"},
    {"Close"},
};

double ChildCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int ApduCount(const road::fs::path& trace) {
  std::istringstream in(road::ReadText(trace));
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind("A ", 0) == 0;
  return n;
}

void BM_Sale(benchmark::State& state) {
  road::Options options;
  for (int i = 0; i < 200; ++i)
    options.dialogs.insert(options.dialogs.end(), {"keys 123456 ok", "keys 123456 ok", "wait"});
  road::RoadWorld world(options);
  std::map<std::string, double> ms;
  double cpu = 0;
  int sales = 0, apdus = 0;
  for (auto _ : state) {
    const double before = ChildCpuMs();
    const int apdusBefore = ApduCount(world.cardTrace());
    for (const auto& answer : world.Run(kSale)) ms[answer.method] += answer.ms;
    cpu += ChildCpuMs() - before;
    apdus += ApduCount(world.cardTrace()) - apdusBefore;
    ++sales;
    if (world.consoleStatus() != 0) state.SkipWithError("a call of the sale failed");
  }
  if (sales == 0) return;
  state.counters["cpu_ms_per_sale"] = cpu / sales;
  state.counters["apdus_per_sale"] = static_cast<double>(apdus) / sales;
  for (const auto& [method, total] : ms) state.counters[method + "_ms"] = total / sales;
}
BENCHMARK(BM_Sale)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
