// The off-site, card-less and reconciliation methods as the HIS sees them,
// through his-console with the stand-in engine: the answer of every result
// state with each method's numbers, the success documents, the list filters
// and the call log.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "com/tests/console_harness.h"
#include "platform/paths.h"

using console_test::Console;
using console_test::ReadFile;

namespace {

const std::string kVersion = "1.00.0100";

// The card-less medium, multiclass 2 with a QR code. With it the person class test expects the
// answer to come from the engine's nationPerson record.
const std::string kMedium =
    "<MultimediaInfo><input><buymode>1</buymode><multiclass>2</multiclass><QRcode>QR1</QRcode>"
    "<businessType>01</businessType><termId>T1</termId><termIp>127.0.0.1</termIp><operatorId>OP1</operatorId>"
    "<operatorName>张</operatorName><officeId>O1</officeId><officeName>药房</officeName></input></MultimediaInfo>";
// The card medium, multiclass 1 without a QR code. With it the person class test expects the
// answer to come from the cardPerson record.
const std::string kCardMedium =
    "<MultimediaInfo><input><buymode>1</buymode><multiclass>1</multiclass></input></MultimediaInfo>";
// One prescription with a date the parser defaults (warning 9008).
const std::string kBill =
    "<DivideInfo sender=\"HIS1.0\"><input><tradeinfo><curetype>11</curetype><illtype>0</illtype>"
    "<feeno>F1</feeno><operator>OP</operator><Histradeno>H0001</Histradeno></tradeinfo>"
    "<recipearray><recipe><diagnoseno>1</diagnoseno><recipeno>R1</recipeno><recipedate></recipedate>"
    "<diagnosename>感冒</diagnosename><diagnosecode>J00</diagnosecode><medicalrecord></medicalrecord>"
    "<sectioncode>01</sectioncode><sectionname>内科</sectionname><hissectionname>内科</hissectionname>"
    "<drname>李</drname><drid>D1</drid><recipetype>1</recipetype><DoctorLevel>1</DoctorLevel></recipe>"
    "</recipearray><feeitemarray><feeitem itemno=\"1\" recipeno=\"R1\" hiscode=\"HC1\" itemname=\"阿莫西林\" "
    "itemtype=\"1\" unitprice=\"2.5\" count=\"2\" fee=\"5\" dose=\"\" specification=\"\" unit=\"\" "
    "howtouse=\"\" dosage=\"\" packaging=\"\" minpackage=\"\" conversion=\"\" days=\"\" "
    "NATION_SUBJECT_CODE=\"N01\"/></feeitemarray>"
    "</input></DivideInfo>";
const std::string kRefund =
    "<RefundInfo><input><HisTradeNo>H0002</HisTradeNo><OriginalHisTradeNo>H0001</OriginalHisTradeNo>"
    "<Operator>OP</Operator><feeno>F1</feeno></input></RefundInfo>";
const std::string kCheck = "<TradeCheckIn><input><HisTradeNo>H0001</HisTradeNo></input></TradeCheckIn>";
const std::string kPrint =
    "<QueryInfo><input><HisTradeNo>H0001</HisTradeNo><invoiceno>I1</invoiceno><businessinfo>B1</businessinfo>"
    "<hosptype>药店</hosptype></input></QueryInfo>";
const std::string kNotice = "<QueryInfo><input><tradeno>T0001</tradeno></input></QueryInfo>";
// Well-formed XML that every method is expected to refuse; the answer then carries the method's
// refused number.
const std::string kRefused = "<x>'</x>";

// One row of the failure table: a method, an input it accepts, and the error number expected at
// each point where the call can fail.
struct Method {
  std::string name;
  std::string input;
  std::string operation;  // of the engine
  // In order: no engine could be made, the input was refused, the engine returned state 1, it
  // returned state 3, it threw. State 4 has no number here, since its answer lists the engine's
  // own messages.
  int noEngine, refused, state1, state3, exception;
  bool mainList;  // state 4 lists the drugstore list, not the off-site one
};

// The numbers are not uniform within a method: TradeNation answers 1912 for a refused input but
// 2018 elsewhere, and DivideNation answers 1912 only without an engine. EXDivideNation runs the
// engine's DivideNation operation, which is why name and operation are separate columns.
const std::vector<Method> kMethods = {
    {"GetPersonClass_Multimedia", kMedium, "GetPersonClass_Multimedia", 2015, 2015, 2015, 2015, 2015, false},
    {"GetPersonInfoNation_Multimedia", kMedium, "GetPersonInfoNation_Multimedia", 2016, 2011, 2011, 2016, 2016,
     false},
    {"DivideNation", kBill, "DivideNation", 1912, 2017, 2017, 2017, 2017, false},
    {"TradeNation", kBill, "TradeNation", 2018, 1912, 2018, 2018, 2018, false},
    {"TuvakReceiptNation", kPrint, "TuvakReceiptNation", 2019, 2019, 2019, 2019, 2019, false},
    {"RefundmentTradeAllNation", kRefund, "RefundmentTradeAllNation", 2020, 2020, 2020, 2020, 2020, false},
    {"TradeCheckNation", kCheck, "TradeCheckNation", 1912, 1912, 1912, 1912, 1912, false},
    {"CommitTradeStateNation", kCheck, "CommitTradeStateNation", 1912, 1912, 1912, 1912, 1912, false},
    {"EXDivideNation", kBill, "DivideNation", 1912, 2017, 2017, 2017, 2017, false},
    {"GetPersonInfo_DSMultimedia", kMedium, "GetPersonInfo_DSMultimedia", 9024, 9020, 9024, 9024, 9024, true},
    {"HISFinishedNotice", kNotice, "HISFinishedNotice", 2025, 2025, 2025, 2025, 2025, true},
};

// The answers of a run, one per "== <Method>" head.
std::vector<std::string> Answers(const std::string& out) {
  // Lines of one answer are joined without their line ends, so the tests can search for text that
  // spans the line feeds of the document. Output before the first head is dropped.
  std::vector<std::string> answers;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("== ", 0) == 0)
      answers.emplace_back();
    else if (!answers.empty())
      answers.back() += line;
  }
  return answers;
}

// The numbers of the answer's error entries, in order.
std::vector<int> ErrorNumbers(const std::string& answer) {
  // The delimiter re is needed because the pattern itself contains a parenthesis followed by a
  // quote. An empty error element has no number and does not match, so a success document gives an
  // empty list.
  static const std::regex entry(R"re(<error no="(\d+)")re");
  std::vector<int> numbers;
  for (std::sregex_iterator it(answer.begin(), answer.end(), entry), end; it != end; ++it)
    numbers.push_back(std::stoi((*it)[1]));
  return numbers;
}

// Splits the call log into entries and strips the time stamp from each. Lines without a stamp
// belong to a multi-line document and are appended to the entry before them, so the size of the
// result counts entries, not lines.
std::vector<std::string> LogMessages() {
  std::string text = ReadFile(platform::MapWindowsPath("C:\\TuVak\\LCVN.HospSide.Client\\Log\\LCMedicareComLog.log"));
  // The head is a date in brackets plus whatever follows up to the first closing bracket. It must
  // be anchored at the line start, or a bracketed date inside a document would begin a new entry.
  static const std::regex head(R"(^\[\d{4}-\d{2}-\d{2} [^\]]*\])");
  std::vector<std::string> messages;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, head))
      messages.push_back(line.substr(m.length()));
    else if (!messages.empty())
      messages.back() += "\n" + line;
  }
  return messages;
}

class OffsiteMethods : public ::testing::Test {
 protected:
  // The log tests need TradeFileLog at 1. Both values are set before a test body runs, so they are
  // in the registry when the server is first loaded.
  OffsiteMethods() {
    console.Config("SystemVar", kVersion);
    console.Config("TradeFileLog", "1");
  }
  Console console;
  // Without the high-resolution counter every elapsed time is -1, which makes the end lines of the
  // log predictable.
  platform::testing::ScopedEnv noCounter{"TUVAK_NO_PERF_COUNTER", "1"};
};

TEST_F(OffsiteMethods, EveryFailureCarriesTheNumberOfItsMethodAndPoint) {
  for (const Method& m : kMethods) {
    // The outcomes are used up one per call, so their order must match the order of the checks
    // below. State 4 fills the drugstore and QELN lists with the same code 77, so the result does
    // not depend on how those two are merged, while 88 marks the off-site list.
    console.Script(R"({"operations": {")" + m.operation + R"(": [
        {"state": 1, "message": "引擎消息"}, {"state": 3, "message": "卡坏了"},
        {"state": 4, "messages": [{"level": 2, "code": 77, "text": "药店错误"}],
                     "qelnMessages": [{"level": 2, "code": 77, "text": "药店错误"}],
                     "nationMessages": [{"level": 2, "code": 88, "text": "异地错误"}]},
        {"throw": "异常"}]}})");
    // Four calls with good input take the four scripted outcomes; the fifth sends the refused
    // input. For TradeNation the numbers are then 2018, 2018, 88, 2018 and 1912.
    auto r = console.Run({m.name, m.input, m.name, m.input, m.name, m.input, m.name, m.input, m.name, kRefused});
    const auto answers = Answers(r.out);
    // This has to stop the test on a mismatch, since the checks below index all five answers.
    ASSERT_EQ(answers.size(), 5u) << m.name << r.out;
    EXPECT_EQ(ErrorNumbers(answers[0]), std::vector<int>{m.state1}) << m.name << answers[0];
    EXPECT_NE(answers[0].find("引擎消息"), std::string::npos) << m.name;
    EXPECT_EQ(ErrorNumbers(answers[1]), std::vector<int>{m.state3}) << m.name << answers[1];
    // State 4 reports the engine's messages in place of the method's number, from the list that
    // belongs to the method.
    EXPECT_EQ(ErrorNumbers(answers[2]), std::vector<int>{m.mainList ? 77 : 88}) << m.name << answers[2];
    EXPECT_EQ(ErrorNumbers(answers[3]), std::vector<int>{m.exception}) << m.name << answers[3];
    EXPECT_NE(answers[3].find("异常"), std::string::npos) << m.name;
    EXPECT_EQ(ErrorNumbers(answers[4]), std::vector<int>{m.refused}) << m.name << answers[4];

    // The script is replaced and a new his-console started, because the lack of an engine is a
    // condition of the whole run and not one outcome among others.
    console.Script(R"({"engine": false})");
    r = console.Run({m.name, m.input});
    EXPECT_EQ(ErrorNumbers(r.out), std::vector<int>{m.noEngine}) << m.name << r.out;
    EXPECT_NE(r.out.find("COM组件函数调用失败，请重新初始化COM！"), std::string::npos) << m.name;
  }
}

TEST_F(OffsiteMethods, WithoutCodecEveryMethodAnswersTheFixedDocument) {
  // The switch stays set for the whole loop, so each method meets the missing XML parser in a
  // fresh run.
  platform::testing::ScopedEnv noDom("TUVAK_NO_XML_DOM", "1");
  for (const Method& m : kMethods) {
    auto r = console.Run({m.name, m.input});
    // The answer is a fixed text that needs no codec, so it shows version 2.003 instead of the
    // configured SystemVar.
    EXPECT_NE(r.out.find(R"(<root version="2.003"><state success="false"><error no="9010" )"), std::string::npos)
        << m.name << r.out;
  }
}

TEST_F(OffsiteMethods, TheSuccessDocumentsCarryTheEngineRecords) {
  // Each operation is called once and has a single object instead of a list of outcomes. Fields
  // left out, such as the division's second date, show which defaults the documents write.
  console.Script(R"({"operations": {
      "GetPersonClass_Multimedia": {"nationPerson": {"id_no": "ID9", "Id_Type": "01", "personname": "王五",
                                                      "AreaCode": "110000"}},
      "GetPersonInfoNation_Multimedia": {"nationPerson": {"medium": "2"},
          "nationPersonResult": {"card_no": "C9", "personname": "王五", "id_no": "ID9", "sex": 1,
              "birthday": "1980-05-06", "personcount": 12.345, "AreaCode": "110000"},
          "nationMessages": [{"level": 0, "code": 5, "text": "提示"}, {"level": 1, "code": 0, "text": "无号"}]},
      "DivideNation": {"nationResult": {"tradeno": "N000000000000000000001", "feeno": "F1",
          "tradedate": "2026-12-14 10:11:12", "feeall": 5, "cash": 1.5,
          "feeitems": [{"itemno": 1, "count": 2, "feein": 0, "feeout": 12.5}]}},
      "TradeCheckNation": {"checkFlag": "1", "checkDate": "2026-12-14 10:11:12"},
      "CommitTradeStateNation": {"nationTradeState": 2,
          "nationMessages": [{"level": 1, "code": 3, "text": "第一条"}, {"level": 0, "code": 0, "text": "x"}]},
      "TuvakReceiptNation": {"detailReprintFlag": "1", "nationMessages": []},
      "HISFinishedNotice": {"accountCheckState": "1"}}})");
  // The order of the steps fixes the indexes a[0] to a[6] used below.
  auto r = console.Run({"GetPersonClass_Multimedia", kMedium, "GetPersonInfoNation_Multimedia", kMedium,
                        "DivideNation", kBill, "TradeCheckNation", kCheck, "CommitTradeStateNation", kCheck,
                        "TuvakReceiptNation", kPrint, "HISFinishedNotice", kNotice});
  const auto a = Answers(r.out);
  ASSERT_EQ(a.size(), 7u) << r.out;
  // The record's id_no is written as Id_No here, unlike the lower-case id_no in the person
  // document below. Nothing in the script sets card_class, yet 2 is expected.
  EXPECT_NE(a[0].find(R"(<state success="true"><error/><warning/></state><output><ic><Id_No>ID9</Id_No>)"
                      R"(<Id_Type>01</Id_Type><personname>王五</personname><card_class>2</card_class></ic>)"),
            std::string::npos)
      << a[0];
  // Level 0 with code 5 appears as a warning, but the level 1 record with code 0 is left out.
  // Persontype is not scripted and comes out as 0; 12.345 is rounded to 12.35.
  EXPECT_NE(a[1].find(R"(<state success="true"><warning no="5" info="提示"/></state><output><ic><card_no>C9)"
                      R"(</card_no><Person_manage/><id_no>ID9</id_no><personname>王五</personname><sex>1</sex>)"
                      R"(<birthday>19800506</birthday><persontype>0</persontype><personcount>12.35</personcount>)"),
            std::string::npos)
      << a[1];
  // The scripted date loses its separators. The second date is not scripted and is written as the
  // zero date, 18991230000000, not as an empty element.
  EXPECT_NE(a[2].find(R"(<tradeinfo><tradeno>N000000000000000000001</tradeno><feeno>F1</feeno>)"
                      R"(<tradedate>20261214101112</tradedate><depatradeno/>)"
                      R"(<nationtradedate>18991230000000</nationtradedate></tradeinfo>)"),
            std::string::npos)
      << a[2];
  // The item's feeout of 12.5 comes out as selFeeAll; amounts are padded to two decimals.
  EXPECT_NE(a[2].find(R"(<selFeeAll>12.50</selFeeAll><selfPayFirst>0.00</selfPayFirst>)"), std::string::npos)
      << a[2];
  // The parser's defaulted recipe date is not reported by the division.
  EXPECT_EQ(a[2].find("9008"), std::string::npos) << a[2];
  // The state has the empty error and warning pair, and the date is rewritten as 14 digits.
  EXPECT_NE(a[3].find(R"(<state success="true"><error/><warning/></state><output><checkflag>1</checkflag>)"
                      R"(<checkdate>20261214101112</checkdate></output>)"),
            std::string::npos)
      << a[3];
  // Every record of the rollback is written, its first one included.
  EXPECT_NE(a[4].find(R"(<state success="true"><error/><warning no="3" info="第一条"/><warning no="0" info=""/>)"
                      R"(</state><output><tradestate>FORBID</tradestate></output>)"),
            std::string::npos)
      << a[4];
  // An empty message list gives a bare state element, and the flag follows it directly, without an
  // output element around it.
  EXPECT_NE(a[5].find(R"(<state success="true"/><DetailReprintFlag>1</DetailReprintFlag>)"), std::string::npos)
      << a[5];
  // The engine's accountCheckState reaches the HIS under the name receivestate.
  EXPECT_NE(a[6].find(R"(<output><receivestate>1</receivestate></output>)"), std::string::npos) << a[6];
}

TEST_F(OffsiteMethods, CancelAndReservationStatesHaveTheirDocuments) {
  // State 7 is the cancel state of the trade and the refund. State 5 is used twice: the receipt
  // reports its message under 2019, while the division does not list that state at all.
  console.Script(R"({"operations": {
      "TradeNation": {"state": 7, "nationMessages": [{"level": 2, "code": 41, "text": "已撤销"}]},
      "RefundmentTradeAllNation": {"state": 7, "nationMessages": [{"level": 2, "code": 42, "text": "退费撤销"}]},
      "TuvakReceiptNation": {"state": 5, "message": "打印失败"},
      "DivideNation": {"state": 5, "message": "未列出"}}})");
  auto r = console.Run({"TradeNation", kBill, "RefundmentTradeAllNation", kRefund, "TuvakReceiptNation", kPrint,
                        "DivideNation", kBill});
  const auto a = Answers(r.out);
  ASSERT_EQ(a.size(), 4u) << r.out;
  // A cancelled call answers success="cancel", neither true nor false, and lists the engine's
  // off-site messages without the method's own number.
  EXPECT_NE(a[0].find(R"(<state success="cancel"><error no="41" info="已撤销"/></state>)"), std::string::npos) << a[0];
  EXPECT_NE(a[1].find(R"(<state success="cancel"><error no="42" info="退费撤销"/></state>)"), std::string::npos)
      << a[1];
  EXPECT_NE(a[2].find(R"(<error no="2019" info="打印失败"/>)"), std::string::npos) << a[2];
  // A state the method does not list still answers a failure document.
  EXPECT_EQ(ErrorNumbers(a[3]), std::vector<int>{2017}) << a[3];
}

TEST_F(OffsiteMethods, TheTradeReportsTheParserWarningsTheDivisionDrops) {
  // The engine script has no messages, so the 9008 in the answer can only come from the parser,
  // which filled in the empty recipe date of the bill.
  console.Script(R"({"operations": {"TradeNation": {"nationResult": {"tradeno": "N000000000000000000001"}}}})");
  auto r = console.Run({"TradeNation", kBill});
  EXPECT_NE(r.out.find(R"(<warning no="9008")"), std::string::npos) << r.out;
}

TEST_F(OffsiteMethods, TheLogLinesFollowEachMethodsOrder) {
  // The start and end lines are expected to name the trade H0001, which is the number in both the
  // bill and this engine result.
  console.Script(R"({"operations": {"TradeNation": {"nationResult": {"Histradeno": "H0001"}}}})");
  // The four calls leave nine entries: four for the trade, three for the notice, two for the
  // refused person class call and none for the refused trade check.
  console.Run({"TradeNation", kBill, "HISFinishedNotice", kNotice, "GetPersonClass_Multimedia", kRefused,
               "TradeCheckNation", kRefused});
  const auto log = LogMessages();
  // Guards the indexes 0 to 7; the exact count is asserted later, before the last entry is read.
  ASSERT_GE(log.size(), 8u);
  // A trade writes start, input, end and output in this order.
  EXPECT_EQ(log[0], "交易H0001开始进行结算。");
  EXPECT_EQ(log[1].rfind("HIS传入串：<DivideInfo", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "交易H0001结算结束，耗时：-1ms");
  EXPECT_EQ(log[3].rfind("核心组件传出串", 0), 0u) << log[3];
  // The notice has no start line; its end line names the trade.
  EXPECT_EQ(log[4], "HIS传入串：" + kNotice);
  // T0001 is the tradeno of the notice input; the script has no outcome for this operation.
  EXPECT_EQ(log[5], "交易T0001对账结束，耗时：-1ms");
  EXPECT_EQ(log[6].rfind("核心组件传出串", 0), 0u) << log[6];
  // A refused card-less input: start and input lines, nothing after; a
  // refused trade check: nothing at all.
  EXPECT_EQ(log[7], "GetPersonClass_Multimedia开始。");
  // An exact count is needed here to show that the refused trade check added no entry after the
  // person class lines.
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[8], "HIS传入串：" + kRefused);
}

TEST_F(OffsiteMethods, OnlyTheCardlessDrugstoreQueryLogsWithoutEngine) {
  console.Script(R"({"engine": false})");
  // Two calls but three entries: the division must leave no trace when there is no engine.
  console.Run({"DivideNation", kBill, "GetPersonInfo_DSMultimedia", kCardMedium});
  const auto log = LogMessages();
  ASSERT_EQ(log.size(), 3u);
  // The start line names GetPersonInfo_Multimedia although the method called is
  // GetPersonInfo_DSMultimedia. There is no end line, so the output follows the input directly.
  EXPECT_EQ(log[0], "GetPersonInfo_Multimedia开始。");
  EXPECT_EQ(log[1], "HIS传入串：" + kCardMedium);
  EXPECT_EQ(log[2].rfind("核心组件传出串", 0), 0u);
  EXPECT_NE(log[2].find(R"(no="9024")"), std::string::npos) << log[2];
}

// The card-less drugstore query answers from the QELN person of the sale.
// Its two lists are merged both ways: the QELN list, when it holds
// messages, replaces the drugstore list, and then the drugstore list, when
// it holds messages, replaces the QELN list; each answer shows what that
// leaves.
TEST_F(OffsiteMethods, TheCardlessDrugstoreQueryMergesItsListsBothWays) {
  // Only the first outcome carries this record, yet the second and third answers must show the
  // same person, so the record has to last from one call to the next within a run.
  const std::string person = R"("qelnPersonResult": {"card_no": "K24", "ic_no": "IC24", "id_no": "ID24",
      "personname": "赵六", "sex": 2, "birthday": "1981-02-03", "persontype": 11, "personcount": 7.5})";
  // The first outcome fixes the order of the two merges: the QELN list with 66 replaces the
  // drugstore list first, and the merge back then changes nothing. In the opposite order 77 would
  // win.
  console.Script(R"({"operations": {"GetPersonInfo_DSMultimedia": [
      {)" + person + R"(, "messages": [{"level": 1, "code": 77, "text": "药店警告"}],
                          "qelnMessages": [{"level": 1, "code": 66, "text": "QELN警告"}]},
      {"messages": [{"level": 1, "code": 77, "text": "药店警告"}], "qelnMessages": []},
      {"messages": [], "qelnMessages": []},
      {"state": 4, "messages": [], "qelnMessages": [{"level": 2, "code": 66, "text": "QELN错误"}]},
      {"state": 4, "messages": [{"level": 2, "code": 77, "text": "药店错误"}], "qelnMessages": []}]}})");
  std::vector<std::string> steps;
  // One step for each scripted outcome; all go to one his-console run, since a new run would start
  // the script again.
  for (int i = 0; i < 5; ++i) steps.insert(steps.end(), {"GetPersonInfo_DSMultimedia", kMedium});
  auto r = console.Run(steps);
  const auto a = Answers(r.out);
  ASSERT_EQ(a.size(), 5u) << r.out;
  // The text date 1981-02-03 is written without separators. The three success answers share this
  // beginning and differ only in their state element.
  const std::string output =
      R"(<output><ic><card_no>K24</card_no><ic_no>IC24</ic_no><id_no>ID24</id_no><personname>赵六</personname>)"
      R"(<sex>2</sex><birthday>19810203</birthday>)";
  // Both lists: the QELN one wins.
  EXPECT_NE(a[0].find(R"(<state success="true"><warning no="66" info="QELN警告"/></state>)" + output),
            std::string::npos)
      << a[0];
  EXPECT_NE(a[0].find("<net><persontype>11</persontype>"), std::string::npos) << a[0];
  EXPECT_NE(a[0].find("<personcount>7.50</personcount>"), std::string::npos) << a[0];
  // The drugstore list alone reaches the answer through the QELN list.
  EXPECT_NE(a[1].find(R"(<state success="true"><warning no="77" info="药店警告"/></state>)" + output),
            std::string::npos)
      << a[1];
  // With both lists empty neither merge has anything to copy, and the state element stays without
  // children.
  EXPECT_NE(a[2].find(R"(<state success="true"/>)" + output), std::string::npos) << a[2];
  // A failure lists the drugstore list, which the QELN list replaced.
  EXPECT_EQ(ErrorNumbers(a[3]), std::vector<int>{66}) << a[3];
  // Here the QELN list is empty and replaces nothing, so the drugstore error is still in place
  // when the failure is written.
  EXPECT_EQ(ErrorNumbers(a[4]), std::vector<int>{77}) << a[4];
}

TEST_F(OffsiteMethods, TheClassOfACardComesFromTheCardRecord) {
  // A cardcategory of -99 is expected to come out as card_class 2. The answer has card_no and
  // card_id instead of the Id_No and Id_Type of the card-less case.
  console.Script(R"({"operations": {"GetPersonClass_Multimedia": {"cardPerson": {"card_no": "K1", "card_id": "ID",
      "cardcategory": -99}}}})");
  auto r = console.Run({"GetPersonClass_Multimedia", kCardMedium});
  EXPECT_NE(r.out.find("<ic><card_no>K1</card_no><card_id>ID</card_id><card_class>2</card_class></ic>"),
            std::string::npos)
      << r.out;
}

}  // namespace
