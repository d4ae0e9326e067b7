// The conversions and date helpers run on every field of every document.
#include <benchmark/benchmark.h>

#include "support/text_convert.h"
#include "support/base64_text.h"
#include "support/number_text.h"
#include "support/ole_date.h"

namespace {

const std::wstring kWide = L"阿莫西林胶囊 0.25g*24 盒";
// Made from kWide, so it must stay below it: objects in one file are initialized in order of
// declaration. The 7 Chinese characters take two bytes each in 936, the 10 others one: 24 bytes.
const std::string kNarrow = WStringToString(kWide);
const std::string kAscii = "F00000000123";

// DoNotOptimize keeps the unused result alive; without it the compiler could drop the work being
// timed.
void BM_StringToWString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(StringToWString(kNarrow));
}
// Single-byte characters only, to set against the mixed text above.
void BM_StringToWStringAscii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(StringToWString(kAscii));
}
void BM_WStringToString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WStringToString(kWide));
}
// Times the narrowing, the boundary cut and the encoding together; the 24 bytes are far below the
// 2000-byte limit, so nothing is cut off.
void BM_WStringToBase64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WStringToBase64(kWide));
}
void BM_FormatDateTime(benchmark::State& state) {
  // As an OLE date, days since 1899-12-30, this is 2023-03-15 06:00.
  double d = 45000.25;
  for (auto _ : state) benchmark::DoNotOptimize(FormatDateTime(d));
}
void BM_FormatDateCompact(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FormatDateCompact(45000.25));
}
void BM_ParseDateTime(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDateTime("2024-03-05 06:07:08"));
}
void BM_ParseCompactDateTime(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseCompactDateTime("20240305060708"));
}
void BM_DateToParts(benchmark::State& state) {
  // Reused by every pass, so its construction stays out of the timing.
  DateParts p;
  for (auto _ : state) benchmark::DoNotOptimize(DateToParts(45000.25, p));
}
void BM_MoneyToString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MoneyToString(12345.678));
}
void BM_RoundTo(benchmark::State& state) {
  // A near tie at two places, with no exact binary form.
  double x = 2.345;
  for (auto _ : state) benchmark::DoNotOptimize(RoundTo(x, 2));
}

}  // namespace

// Only registered functions run, and the function's name is what a benchmark filter matches.
BENCHMARK(BM_StringToWString);
BENCHMARK(BM_StringToWStringAscii);
BENCHMARK(BM_WStringToString);
BENCHMARK(BM_WStringToBase64);
BENCHMARK(BM_FormatDateTime);
BENCHMARK(BM_FormatDateCompact);
BENCHMARK(BM_ParseDateTime);
BENCHMARK(BM_ParseCompactDateTime);
BENCHMARK(BM_DateToParts);
BENCHMARK(BM_MoneyToString);
BENCHMARK(BM_RoundTo);
