// A bill of 300 fee lines through the whole divide road of the documents:
// parse and validate it into the divide request, then answer the division
// of its 300 lines.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "documents/codec.h"
#include "platform/codepage.h"

namespace {

std::u16string Bill(int lines) {
  std::wstring text =
      L"<DivideInfo sender=\"HIS-V1.0\"><input><tradeinfo><curetype>11</curetype><buymode>1</buymode>"
      L"<operator>张三</operator><feeno>F00000000123</feeno></tradeinfo><recipearray>"
      L"<recipe><diagnoseno>1</diagnoseno><recipeno>R001</recipeno><recipedate>20240301102030</recipedate>"
      L"<diagnosename>感冒</diagnosename><diagnosecode>J00</diagnosecode><medicalrecord/>"
      L"<sectioncode>01</sectioncode><sectionname>内科</sectionname><hissectionname>内科</hissectionname>"
      L"<drname>李四</drname><drid>D01</drid><recipetype>1</recipetype></recipe></recipearray><feeitemarray>\n";
  for (int i = 1; i <= lines; ++i)
    text += L"<feeitem itemno=\"" + std::to_wstring(i) + L"\" recipeno=\"R001\" hiscode=\"H" + std::to_wstring(i) +
            L"\" itemname=\"阿莫西林胶囊\" itemtype=\"1\" unitprice=\"12.3456\" count=\"2\" fee=\"24.69\""
            L" dose=\"\" specification=\"0.25g*24\" unit=\"盒\" howtouse=\"\" dosage=\"\" packaging=\"盒\""
            L" minpackage=\"粒\" conversion=\"24\" days=\"3\" extra1=\"x\" drugsafetycode=\"81234567890123456789\"/>\n";
  return platform::WideToUtf16(text + L"</feeitemarray></input></DivideInfo>");
}

void DivideInfo300(benchmark::State& state) {
  const std::u16string bill = Bill(300);
  LCYBQELN::Person person;
  person.ic_no = L"123456789012";
  for (auto _ : state) {
    DoXMLClass codec;
    LCYBQELN::Trade trade;
    LCYBQELN::StatInfoSeq warnings;
    int buyMode = 0;
    std::string message;
    if (codec.ParseDivideInfoQeln(0, "112233445566", person, trade, bill, buyMode, message, warnings) != 0 ||
        trade.feeitems.size() != 300)
      throw std::runtime_error("the 300-line bill was refused");
    // The service's answer carries the same lines back.
    trade.tradedate = L"2024-03-01 10:20:30";
    trade.buymode = L"1";
    std::u16string answer;
    codec.BuildDivideResultQeln(answer, trade, warnings, "1.00.0100");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(DivideInfo300)->Unit(benchmark::kMillisecond);

}  // namespace
