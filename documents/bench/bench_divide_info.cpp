// A bill through the whole divide road of the documents: parse and validate
// it into the divide request, then answer the division of its lines.
//
// Beside the Google Benchmark figure this prints, in one run:
// - the time of the project's parse and checks against libxml2's own parse
//   (xmlReadMemory) of the very same text, for 300 and 20000 fee lines, the
//   two taking turns so that the load of a shared machine falls on both;
// - the peak memory of each, measured in a fresh child process (this
//   program run again with a mode argument): the child builds the bill,
//   reads its high-water mark of resident memory (VmHWM of
//   /proc/self/status), parses once, reads it again and hands both to the
//   parent on a pipe. Peak less baseline is what the parse itself needed. A
//   fresh process is the only way to see a peak: the mark never goes down.
//   (ru_maxrss from wait4 would not do: Linux carries the forked copy's
//   mark, the parent's size, across the exec.)
// - a growth table for 10, 100, 1000 and 10000 fee lines (parse, checks and
//   answer per bill, the sizes taking turns), with the ratio of 10000 lines
//   to 1000.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "documents/codec.h"
#include "platform/codepage.h"
#include "platform/heap_gather.h"

namespace {

// The bill is built straight into its final form, its exact size reserved
// first: a larger passing copy would raise the high-water mark that the peak
// measurement below takes as its baseline.
template <class Text>
Text BillAs(int lines) {
  auto convert = [](const std::wstring& wide) {
    if constexpr (std::is_same_v<Text, std::string>)
      return platform::WideToUtf8(wide);
    else
      return platform::WideToUtf16(wide);
  };
  const Text head = convert(
      L"<DivideInfo sender=\"HIS-V1.0\"><input><tradeinfo><curetype>11</curetype><buymode>1</buymode>"
      L"<operator>张三</operator><feeno>F00000000123</feeno></tradeinfo><recipearray>"
      L"<recipe><diagnoseno>1</diagnoseno><recipeno>R001</recipeno><recipedate>20240301102030</recipedate>"
      L"<diagnosename>感冒</diagnosename><diagnosecode>J00</diagnosecode><medicalrecord/>"
      L"<sectioncode>01</sectioncode><sectionname>内科</sectionname><hissectionname>内科</hissectionname>"
      L"<drname>李四</drname><drid>D01</drid><recipetype>1</recipetype></recipe></recipearray><feeitemarray>\n");
  const Text tail = convert(L"</feeitemarray></input></DivideInfo>");
  auto line = [&](int i) {
    return convert(L"<feeitem itemno=\"" + std::to_wstring(i) + L"\" recipeno=\"R001\" hiscode=\"H" +
                   std::to_wstring(i) +
                   L"\" itemname=\"阿莫西林胶囊\" itemtype=\"1\" unitprice=\"12.3456\" count=\"2\" fee=\"24.69\""
                   L" dose=\"\" specification=\"0.25g*24\" unit=\"盒\" howtouse=\"\" dosage=\"\" packaging=\"盒\""
                   L" minpackage=\"粒\" conversion=\"24\" days=\"3\" extra1=\"x\""
                   L" drugsafetycode=\"81234567890123456789\"/>\n");
  };
  size_t size = head.size() + tail.size();
  for (int i = 1; i <= lines; ++i) size += line(i).size();
  Text text;
  text.reserve(size);
  text += head;
  for (int i = 1; i <= lines; ++i) text += line(i);
  text += tail;
  return text;
}

std::u16string Bill(int lines) { return BillAs<std::u16string>(lines); }

LCYBQELN::Person Holder() {
  LCYBQELN::Person person;
  person.ic_no = L"123456789012";
  return person;
}

// The project's parse and checks of the bill into the divide request.
void ParseAndCheck(const std::u16string& bill, int lines, LCYBQELN::Trade& trade) {
  DoXMLClass codec;
  LCYBQELN::StatInfoSeq warnings;
  int buyMode = 0;
  std::string message;
  if (codec.ParseDivideInfoQeln(0, "112233445566", Holder(), trade, bill, buyMode, message, warnings) != 0 ||
      trade.feeitems.size() != static_cast<size_t>(lines))
    throw std::runtime_error("the bill was refused: " + message);
}

// Parse, checks and the answer carrying the same lines back.
void DivideRoad(const std::u16string& bill, int lines) {
  LCYBQELN::Trade trade;
  ParseAndCheck(bill, lines, trade);
  trade.tradedate = L"2024-03-01 10:20:30";
  trade.buymode = L"1";
  DoXMLClass codec;
  std::u16string answer;
  codec.BuildDivideResultQeln(answer, trade, {}, "1.00.0100");
  benchmark::DoNotOptimize(answer);
}

// libxml2's own parse of the same text, as UTF-8 (its native form).
void RawParse(const std::string& utf8) {
  xmlDoc* doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!doc) throw std::runtime_error("libxml2 refused the bill");
  xmlFreeDoc(doc);
}

void DivideInfo300(benchmark::State& state) {
  const std::u16string bill = Bill(300);
  for (auto _ : state) DivideRoad(bill, 300);
}
BENCHMARK(DivideInfo300)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

template <class F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void TimeRatio(int lines, int rounds) {
  const std::u16string bill = Bill(lines);
  const std::string utf8 = BillAs<std::string>(lines);
  std::vector<double> ours, theirs;
  for (int r = 0; r < rounds; ++r) {
    // The two sides share one heap: glibc gathers the small blocks a side
    // has freed only at the next large request, which may fall in the other
    // side's timing. Gathered here, untimed, neither side is timed for the
    // other's frees.
    platform::GatherFreedBlocks();
    theirs.push_back(Seconds([&] { RawParse(utf8); }));
    platform::GatherFreedBlocks();
    ours.push_back(Seconds([&] {
      LCYBQELN::Trade trade;
      ParseAndCheck(bill, lines, trade);
    }));
  }
  std::printf("%6d lines (%5.2f MB): parse+checks %9.3f ms  libxml2 %9.3f ms  ratio %.2f (median)  %.2f (min)\n",
              lines, utf8.size() / 1e6, Median(ours) * 1e3, Median(theirs) * 1e3, Median(ours) / Median(theirs),
              Min(ours) / Min(theirs));
}

// High-water mark of this process's resident memory, in KiB.
long HighWaterKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) throw std::runtime_error("no /proc/self/status");
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(status);
  if (kib < 0) throw std::runtime_error("no VmHWM");
  return kib;
}

// Child side of the peak measurement: builds the bill, parses it once, and
// writes the marks before and after the parse (KiB) on fd 1.
int PeakChild(const char* mode, int lines) {
  const bool raw = std::strcmp(mode, "libxml2") == 0;
  const std::u16string bill = raw ? std::u16string() : Bill(lines);
  const std::string utf8 = raw ? BillAs<std::string>(lines) : std::string();
  if (raw) xmlInitParser();
  const long before = HighWaterKib();
  if (raw) {
    RawParse(utf8);
  } else {
    LCYBQELN::Trade trade;
    ParseAndCheck(bill, lines, trade);
  }
  std::printf("%ld %ld\n", before, HighWaterKib());
  return 0;
}

// Peak less baseline of one child, in KiB.
long PeakOf(const char* self, const char* mode, int lines) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  const std::string count = std::to_string(lines);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execl(self, self, "--peak-child", mode, count.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  char text[64] = {};
  size_t got = 0;
  for (ssize_t n; got < sizeof text - 1 && (n = read(pipeFds[0], text + got, sizeof text - 1 - got)) > 0;)
    got += static_cast<size_t>(n);
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the measuring child failed");
  long before = 0, after = 0;
  if (std::sscanf(text, "%ld %ld", &before, &after) != 2) throw std::runtime_error("no marks from the child");
  return after - before;
}

void PeakRatio(const char* self, int lines) {
  // The smaller of two runs each: a child's figure may only grow by noise.
  const long ours = std::min(PeakOf(self, "project", lines), PeakOf(self, "project", lines));
  const long theirs = std::min(PeakOf(self, "libxml2", lines), PeakOf(self, "libxml2", lines));
  std::printf("%6d lines: peak memory of parse+checks %8.1f MiB  libxml2 %8.1f MiB  ratio %.2f\n", lines,
              ours / 1024.0, theirs / 1024.0, static_cast<double>(ours) / static_cast<double>(theirs));
}

// Each size is measured in turns with the others (10000 lines' worth of
// each per turn), so that a change in the shared machine's speed falls on
// every size alike. The median round of each size is its cost; the best
// round is printed beside it. The best alone would flatter the small bills:
// the allocator's occasional gathering of freed blocks falls in some rounds
// of a small bill and not in others, while every round of a large one has
// its share.
void Growth() {
  std::printf("growth: parse, checks and answer per bill\n");
  const std::vector<int> sizes = {10, 100, 1000, 10000};
  std::vector<std::u16string> bills;
  for (int lines : sizes) bills.push_back(Bill(lines));
  std::vector<std::vector<double>> times(sizes.size());
  for (int turn = 0; turn < 7; ++turn)
    for (size_t i = 0; i < sizes.size(); ++i)
      for (int r = 0; r < std::max(1, 10000 / sizes[i]); ++r)
        times[i].push_back(Seconds([&] { DivideRoad(bills[i], sizes[i]); }));
  double best1000 = 0, median1000 = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const int lines = sizes[i];
    const double best = Min(times[i]);
    const double median = Median(times[i]);
    if (lines == 1000) best1000 = best, median1000 = median;
    std::printf("%6d lines: %10.3f ms per bill (median) %10.3f ms (best)  %7.2f us per line", lines, median * 1e3,
                best * 1e3, median * 1e6 / lines);
    if (lines == 10000) std::printf("  10000/1000: %.2f (median) %.2f (best)", median / median1000, best / best1000);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0) return PeakChild(argv[2], std::atoi(argv[3]));
  // For a profiler: the project's parse and checks only (or the whole road
  // with the answer, or libxml2's own parse), N times, printing the best time.
  if (argc == 4 && (std::strcmp(argv[1], "--parse-only") == 0 || std::strcmp(argv[1], "--road-only") == 0 ||
                    std::strcmp(argv[1], "--libxml2-only") == 0)) {
    const bool road = std::strcmp(argv[1], "--road-only") == 0;
    const bool raw = std::strcmp(argv[1], "--libxml2-only") == 0;
    const int lines = std::atoi(argv[2]);
    const std::u16string bill = raw ? std::u16string() : Bill(lines);
    const std::string utf8 = raw ? BillAs<std::string>(lines) : std::string();
    std::vector<double> times;
    for (int n = std::atoi(argv[3]); n > 0; --n)
      times.push_back(Seconds([&] {
        if (raw) {
          RawParse(utf8);
        } else if (road) {
          DivideRoad(bill, lines);
        } else {
          LCYBQELN::Trade trade;
          ParseAndCheck(bill, lines, trade);
        }
      }));
    std::printf("%.3f ms\n", Min(times) * 1e3);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  xmlInitParser();
  TimeRatio(300, 200);
  TimeRatio(20000, 4);
  PeakRatio("/proc/self/exe", 300);
  PeakRatio("/proc/self/exe", 20000);
  Growth();
  return 0;
}
