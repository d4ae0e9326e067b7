// The counter road against the stand-ins (no simulated latency): a sale
// (Open, GetCardInfo, GetPersonInfo_Drugstore, Divide_Drugstore, the
// rollback through CommitTradeState_Drugstore, Close) through his-console
// and the stand-in reader kit.
//
// BM_WarmSale: sale after sale in one his-console process that has already
// made one. BM_FreshProcessSale: each sale in a new his-console process (its
// start, loading and registration included). The figure is the component's
// CPU time per sale: the HIS process's CPU time less what the reader kit and
// the simulated card spent (the kit measures its own, tools/reader_kit/kit_cpu.h);
// min and median over the sales, the component's CPU per method, the
// kit's, APDUs and wall-clock milliseconds per sale.
//
// BM_WarmSaleDeep and BM_WarmOpenDeep: a warm sale, and a warm Open (then
// its Close, not counted), with the data folder as many names deep as the
// argument says, so that what a deep data folder costs shows. The warm
// Open's counters also hold the system calls the HIS process makes in it
// (open_system_calls, per Open; where the kernel's tracepoint can be read,
// as root).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/testing/scoped_env.h"
#include "platform/testing/system_calls.h"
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

double KitCpuMs(const road::fs::path& file) {
  uint64_t ns = 0;
  std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&ns), sizeof ns);
  return ns / 1e6;
}

int ApduCount(const road::fs::path& trace) {
  std::istringstream in(road::ReadText(trace));
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind("A ", 0) == 0;
  return n;
}

constexpr int kWarmSales = 30;
constexpr int kFreshSales = 5;

// The holder's answers for `sales` sales and no more: the scripted dialogs
// read and rewrite their whole script at each answer.
road::Options SaleOptions(int sales) {
  road::Options options;
  options.measureCpu = true;
  for (int i = 0; i < sales; ++i)
    options.dialogs.insert(options.dialogs.end(), {"keys 123456 ok", "keys 123456 ok", "wait"});
  return options;
}

// What the sales of one benchmark add up to.
struct Tally {
  std::vector<double> componentMs;  // per sale
  std::map<std::string, double> methodCpuMs, methodMs;
  double kitMs = 0, hisMs = 0;
  int apdus = 0;

  void Report(benchmark::State& state) const {
    const size_t sales = componentMs.size();
    if (sales == 0) return;
    std::vector<double> sorted = componentMs;
    std::sort(sorted.begin(), sorted.end());
    state.counters["component_cpu_ms_min"] = sorted.front();
    state.counters["component_cpu_ms_median"] = sorted[sales / 2];
    state.counters["his_cpu_ms"] = hisMs / sales;
    state.counters["kit_cpu_ms"] = kitMs / sales;
    state.counters["apdus_per_sale"] = static_cast<double>(apdus) / sales;
    for (const auto& [method, total] : methodCpuMs) state.counters[method + "_cpu_ms"] = total / sales;
    for (const auto& [method, total] : methodMs) state.counters[method + "_ms"] = total / sales;
  }
};

// Runs one sale on the console; false when a call failed.
bool Sale(road::RoadWorld& world, road::RoadWorld::Console& console, Tally* tally) {
  const int apdusBefore = ApduCount(world.cardTrace());
  double component = 0;
  for (const auto& step : kSale) {
    const auto answer = console.Step(step);
    if (!answer || answer->ms < 0 || answer->cpuUs < 0) return false;
    if (answer->document.find("<state success=\"false\"") != std::string::npos) return false;
    const double ms = (answer->cpuUs - answer->kitCpuUs) / 1e3;
    component += ms;
    if (tally) {
      tally->methodCpuMs[step[0]] += ms;
      tally->methodMs[step[0]] += answer->ms;
      tally->kitMs += answer->kitCpuUs / 1e3;
      tally->hisMs += answer->cpuUs / 1e3;
    }
  }
  if (tally) {
    tally->componentMs.push_back(component);
    tally->apdus += ApduCount(world.cardTrace()) - apdusBefore;
  }
  return true;
}

// Sales after a first one that warms the counter up, each measured.
void WarmSales(benchmark::State& state) {
  road::RoadWorld world(SaleOptions(kWarmSales + 1));
  road::RoadWorld::Console console(world);
  if (!Sale(world, console, nullptr)) return state.SkipWithError("the first sale failed");
  Tally tally;
  for (auto _ : state)
    if (!Sale(world, console, &tally)) return state.SkipWithError("a call of the sale failed");
  console.Finish();
  if (world.consoleStatus() != 0) return state.SkipWithError("his-console reported a failed call");
  tally.Report(state);
}

void BM_WarmSale(benchmark::State& state) { WarmSales(state); }
BENCHMARK(BM_WarmSale)->Iterations(kWarmSales)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FreshProcessSale(benchmark::State& state) {
  road::RoadWorld world(SaleOptions(kFreshSales));
  Tally tally;
  for (auto _ : state) {
    const double before = ChildCpuMs(), kitBefore = KitCpuMs(world.kitCpuFile());
    const size_t sales = tally.componentMs.size();
    {
      road::RoadWorld::Console console(world);
      if (!Sale(world, console, &tally)) return state.SkipWithError("a call of the sale failed");
    }
    if (world.consoleStatus() != 0) return state.SkipWithError("his-console reported a failed call");
    // The whole process: its start, loading and registration too.
    const double kit = KitCpuMs(world.kitCpuFile()) - kitBefore;
    tally.componentMs.resize(sales);
    tally.componentMs.push_back(ChildCpuMs() - before - kit);
  }
  tally.Report(state);
}
BENCHMARK(BM_FreshProcessSale)->Iterations(kFreshSales)->Unit(benchmark::kMillisecond)->UseRealTime();

// The temporary folder under which the world's data folder is `depth`
// names deep: the world's folder, its root and the data folder's own three
// names lie below it.
platform::testing::ScopedEnv DeepTemporaryFolder(int depth) {
  road::fs::path folder = road::fs::temp_directory_path() / ("tuvak-depth-" + std::to_string(depth));
  for (int names = static_cast<int>(std::distance(folder.begin(), folder.end())) - 1; names < depth - 5; ++names)
    folder /= "d";
  road::fs::create_directories(folder);
  return platform::testing::ScopedEnv("TMPDIR", folder.string());
}

void BM_WarmSaleDeep(benchmark::State& state) {
  const platform::testing::ScopedEnv temporary = DeepTemporaryFolder(static_cast<int>(state.range(0)));
  WarmSales(state);
}
BENCHMARK(BM_WarmSaleDeep)->Arg(10)->Arg(31)->Iterations(kWarmSales)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kWarmOpens = 60;

void BM_WarmOpenDeep(benchmark::State& state) {
  const platform::testing::ScopedEnv temporary = DeepTemporaryFolder(static_cast<int>(state.range(0)));
  road::RoadWorld world(SaleOptions(1));
  road::RoadWorld::Console console(world);
  if (!Sale(world, console, nullptr)) return state.SkipWithError("the first sale failed");
  std::vector<double> openMs;
  platform::testing::SystemCallCount calls(platform::testing::ThreadsOf(console.pid()));
  for (auto _ : state) {
    calls.Start();
    const auto open = console.Step({"Open"});
    calls.Stop();
    if (!open || open->cpuUs < 0 || open->document.find("<state success=\"false\"") != std::string::npos)
      return state.SkipWithError("Open failed");
    openMs.push_back((open->cpuUs - open->kitCpuUs) / 1e3);
    state.PauseTiming();
    const auto close = console.Step({"Close"});
    state.ResumeTiming();
    if (!close) return state.SkipWithError("Close failed");
  }
  console.Finish();
  if (world.consoleStatus() != 0) return state.SkipWithError("his-console reported a failed call");
  std::sort(openMs.begin(), openMs.end());
  if (openMs.empty()) return;
  state.counters["open_cpu_ms_min"] = openMs.front();
  state.counters["open_cpu_ms_median"] = openMs[openMs.size() / 2];
  if (calls.problem().empty()) state.counters["open_system_calls"] = static_cast<double>(calls.Stop()) / openMs.size();
}
BENCHMARK(BM_WarmOpenDeep)->Arg(10)->Arg(31)->Iterations(kWarmOpens)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
