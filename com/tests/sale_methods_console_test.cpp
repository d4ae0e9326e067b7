// The drugstore sale methods as the HIS sees them, through his-console with
// the stand-in engine: the route chosen by the person read, the answers of
// each route, the list filters and the call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "com/tests/console_harness.h"
#include "platform/paths.h"

using console_test::Console;
using console_test::ReadFile;

namespace {

// Used both as the configured SystemVar and as the version attribute in Doc, so the expected
// documents follow the configuration.
const std::string kVersion = "1.00.0100";
// A person query the parser accepts; the tests use it to reach the engine's person read, which
// sets the route for the calls after it.
const std::string kQuery = "<QueryInfo><input><buymode>1</buymode></input></QueryInfo>";

// The line breaks after the declaration and after the root element are part of the text, since
// many tests compare the output exactly.
std::string Doc(const std::string& body) {
  // As his-console prints it: in UTF-8, with a declaration that says so.
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         "\n<root version=\"" + kVersion + "\">" + body + "</root>\n";
}
// The info text is inserted without XML escaping, so callers must pass texts that hold no markup
// characters.
std::string Failure(int no, const std::string& info) {
  return Doc("<state success=\"false\"><error no=\"" + std::to_string(no) + "\" info=\"" + info + "\"/></state>");
}
// Doc already ends in a line break, so the one added here leaves an empty line between two answers
// in the console's output.
std::string Answer(const std::string& method, const std::string& document) {
  return "== " + method + "\n" + document + "\n";
}

// Cuts the log into messages without their time stamps, so that tests can compare texts.
// "[2024-03-01 10:20:30]abc" gives "abc". A line without a stamp continues the message before it,
// as when a logged document spans several lines; such a line before the first stamp is dropped.
std::vector<std::string> LogMessages() {
  std::string text = ReadFile(platform::MapWindowsPath("C:\\TuVak\\LCVN.HospSide.Client\\Log\\LCMedicareComLog.log"));
  static const std::regex head(R"(^\[\d{4}-\d{2}-\d{2} [^\]]*\])");
  std::vector<std::string> messages;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // The pattern is anchored at the start of the line, so the length of the match is also the
    // offset at which the message begins.
    if (std::regex_search(line, m, head))
      messages.push_back(line.substr(m.length()));
    else if (!messages.empty())
      messages.back() += "\n" + line;
  }
  return messages;
}

// Settings and environment are in place before a test body runs the console. Each test then
// scripts the engine's outcomes, passes a list of calls to Run and checks the printed answers, the
// log or both.
class SaleMethods : public ::testing::Test {
 protected:
  SaleMethods() {
    console.Config("SystemVar", kVersion);
    console.Config("TradeFileLog", "1");
  }
  Console console;
  // Holds for the life of the fixture. The log expectations below rely on it: they contain the
  // fixed elapsed time -1ms.
  platform::testing::ScopedEnv noCounter{"TUVAK_NO_PERF_COUNTER", "1"};
};

// The engine's records for both routes; a QELN person also brings the
// QELN list (which the person read copies over the drugstore list).
std::string Records(int routeFlag) {
  // Only the QELN list depends on the flag. Both divide results are present for either route, with
  // different trade numbers and balances, so an answer taken from the wrong record shows at once.
  const std::string qeln =
      routeFlag ? R"([{"level": 2, "code": 66, "text": "QELN错误"}, {"level": 1, "code": 67, "text": "QELN警告"}])"
                : "[]";
  return R"({"routeFlag": )" + std::to_string(routeFlag) + R"(, "certid": "C1", "sign": "S1",
      "messages": [{"level": 2, "code": 77, "text": "药店错误"}, {"level": 1, "code": 78, "text": "药店警告"}],
      "qelnMessages": )" + qeln + R"(,
      "divideResult": {"tradeno": "MZ0001", "personcountaftersub": 11.5},
      "qelnResult": {"tradeno": "QL0001", "personcountaftersub": 22.5}})";
}

// One script entry for the person read supplies everything; the script has no outcomes for the
// confirmation or the refund. Both must therefore answer from what the person read left behind
// within the same console run.
TEST_F(SaleMethods, TheRouteOfThePersonChoosesTheConfirmAndRefundAnswers) {
  struct Case {
    int routeFlag;
    std::string balance;    // the confirmed balance of the route's divide result
    std::string messages;   // the entries of the route's list, errors dropped
    std::string refundNo;   // the trade number of the refund document
  };
  // With flag 1 the balance 22.5 is printed as 22.50, and of the QELN list only the level 1 entry
  // 67 remains, as a warning; the level 2 entry 66 is dropped. Flag 0 does the same with 11.5 and
  // entry 78.
  for (const Case& c : {Case{1, "22.50", R"(<warning no="67" info="QELN警告"/>)", "QL0001"},
                        Case{0, "11.50", R"(<warning no="78" info="药店警告"/>)", "MZ0001"}}) {
    console.Script(R"({"operations": {"GetPersonInfo_Drugstore": )" + Records(c.routeFlag) + "}}");
    auto r = console.Run({"GetPersonInfo_Drugstore", kQuery, "Trade_Drugstore", "RefundmentDivide_Drugstore",
                          "T1", "OP"});
    EXPECT_EQ(r.status, 0);
    const auto trade = r.out.find("== Trade_Drugstore\n");
    const auto refund = r.out.find("== RefundmentDivide_Drugstore\n");
    ASSERT_NE(trade, std::string::npos) << r.out;
    ASSERT_NE(refund, std::string::npos) << r.out;
    // Cut at the refund's heading, so that a match cannot come from the refund's answer.
    const std::string tradeAnswer = r.out.substr(trade, refund - trade);
    EXPECT_NE(tradeAnswer.find("<state success=\"true\">" + c.messages + "</state><output><personcountaftersub>" +
                               c.balance + "</personcountaftersub><certid>C1</certid><sign>S1</sign></output>"),
              std::string::npos)
        << c.routeFlag << tradeAnswer;
    EXPECT_NE(r.out.substr(refund).find("<tradeno>" + c.refundNo + "</tradeno>"), std::string::npos)
        << c.routeFlag << r.out.substr(refund);
  }
}

// Runs the same five engine outcomes through each method and route, and compares the answers in
// order with what the state table should give.
TEST_F(SaleMethods, EachRouteAnswersTheStatesOfItsTable) {
  struct Case {
    std::string operation;  // the engine operation that gives the outcome
    int routeFlag;
    std::string method;
    std::vector<std::string> args;
    int errorNo;
  };
  // Confirmation and refund use the same number on both routes, 5003 and 5006. The commit query is
  // listed for the QELN route only; its move to the other route has a test of its own below.
  const std::vector<Case> cases = {
      {"TradeQeln", 1, "Trade_Drugstore", {}, 5003},
      {"Trade_Drugstore", 0, "Trade_Drugstore", {}, 5003},
      {"RefundmentDivideQeln", 1, "RefundmentDivide_Drugstore", {"T1", "OP"}, 5006},
      {"RefundmentDivide_Drugstore", 0, "RefundmentDivide_Drugstore", {"T1", "OP"}, 5006},
      {"CommitTradeStateQeln", 1, "CommitTradeState_Drugstore", {"T1"}, 9007},
  };
  for (const auto& c : cases) {
    // The outcomes form a list, used up one per call. State 4 fills both message lists with the
    // same entry, so the case works whichever list the route reads.
    console.Script(R"({"operations": {"GetPersonInfo_Drugstore": {"routeFlag": )" + std::to_string(c.routeFlag) +
                   R"(}, ")" + c.operation + R"(": [
        {"state": 1, "message": "引擎消息"}, {"state": 3, "message": "卡坏了"},
        {"state": 4, "messages": [{"level": 2, "code": 77, "text": "服务错误"}],
                     "qelnMessages": [{"level": 2, "code": 77, "text": "服务错误"}]},
        {"state": 6, "message": "无网"}, {"throw": "异常"}]}})");
    std::vector<std::string> steps = {"GetPersonInfo_Drugstore", kQuery};
    // Five calls for the five scripted outcomes; an outcome added to the script needs this count
    // and the expected text changed with it.
    for (int i = 0; i < 5; ++i) {
      steps.push_back(c.method);
      steps.insert(steps.end(), c.args.begin(), c.args.end());
    }
    auto r = console.Run(steps);
    const int n = c.errorNo;
    // States 1 and 3 and the exception give the method's own number with the engine's text. State
    // 4 gives the number from the message list, 77. State 6 is not in the table, so its answer
    // names the state and appends the engine's text.
    std::string expected = Answer(c.method, Failure(n, "引擎消息")) + Answer(c.method, Failure(n, "卡坏了")) +
                           Answer(c.method, Failure(77, "服务错误")) +
                           Answer(c.method, Failure(n, "核心组件返回了未定义的结果状态：6，无网")) +
                           Answer(c.method, Failure(n, "异常"));
    const auto first = r.out.find("== " + c.method);
    ASSERT_NE(first, std::string::npos) << r.out;
    // Compares everything from the method's first answer to the end of the output, so an
    // additional answer would fail too. The person read's answer before it is left out.
    EXPECT_EQ(r.out.substr(first), expected) << c.operation;
  }
}

// State 5 means that the trade stands but something after it failed. The answer keeps the balance
// and signature, and the engine's message becomes warning 1, not the error 5003 of a failed
// confirmation.
TEST_F(SaleMethods, TheMzDivideConfirmationWithAReservationIsASuccessWithWarningOne) {
  console.Script(R"({"operations": {"GetPersonInfo_Drugstore": {"routeFlag": 0},
      "Trade_Drugstore": {"state": 5, "message": "卡写入失败", "certid": "C1", "sign": "S1",
                          "messages": [], "divideResult": {"tradeno": "MZ0001", "personcountaftersub": 3}}}})");
  auto r = console.Run({"GetPersonInfo_Drugstore", kQuery, "Trade_Drugstore"});
  EXPECT_NE(r.out.find(Answer("Trade_Drugstore",
                              Doc(R"(<state success="true"><warning no="1" info="卡写入失败"/></state>)"
                                  "<output><personcountaftersub>3.00</personcountaftersub><certid>C1</certid>"
                                  "<sign>S1</sign></output>"))),
            std::string::npos)
      << r.out;
}

TEST_F(SaleMethods, ATradeTheQelnServiceDoesNotHoldIsAnsweredByTheMzDivideRoute) {
  // State 8 from the QELN operation passes the query on to the other route. T1 and T2 each use one
  // entry of both lists; T3 uses the third QELN entry and does not need the second list.
  console.Script(R"({"operations": {
      "CommitTradeStateQeln": [{"state": 8}, {"state": 8}, {"state": 2, "tradeState": 1, "qelnMessages": [],
                               "trade": {"personcountaftersub": 9, "certid": "QC", "sign": "QS"}}],
      "CommitTradeState_Drugstore": [{"state": 1, "message": "查无此交易"},
                                     {"state": 2, "tradeState": -1, "messages": []}]}})");
  auto r = console.Run({"CommitTradeState_Drugstore", "T1", "CommitTradeState_Drugstore", "T2",
                        "CommitTradeState_Drugstore", "T3"});
  // T1 fails on the second route with that route's number, 5010. T2 has trade state -1, answered
  // as cancel without figures. T3 has trade state 1 and is answered as ok with the QELN trade's
  // balance, 9 printed as 9.00. An empty message list appears as an empty error element.
  EXPECT_EQ(r.out, Answer("CommitTradeState_Drugstore", Failure(5010, "查无此交易")) +
                       Answer("CommitTradeState_Drugstore",
                              Doc(R"(<state success="true"><error/></state><output><tradestate>cancel</tradestate>)"
                                  "</output>")) +
                       Answer("CommitTradeState_Drugstore",
                              Doc(R"(<state success="true"><error/></state><output><tradestate>ok</tradestate>)"
                                  "<personcountaftersub>9.00</personcountaftersub><certid>QC</certid><sign>QS</sign>"
                                  "</output>")));
  const auto log = LogMessages();
  // The range below takes three elements, so a shorter log must stop the test here. These three
  // belong to T1: two start lines but a single end line.
  ASSERT_GE(log.size(), 3u);
  // The QELN handler's start line stays, the MZDivide route writes its own.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
            (std::vector<std::string>{"CommitTradeStateT1开始。", "CommitTradeStateT1开始。",
                                      "CommitTradeState结束，耗时：-1ms"}));
}

TEST_F(SaleMethods, APersonQueryThatIsNullOrRefusedAnswersBeforeTheEngine) {
  // If the engine were called, this exception text would appear in the output, where the last
  // output check looks for it.
  console.Script(R"({"operations": {"GetPersonInfo_Drugstore": {"throw": "不应调用"}}})");
  // The console passes "-" as a null argument, while "" stays an empty text; the two are refused
  // at different places.
  auto r = console.Run({"GetPersonInfo_Drugstore", "-", "GetPersonInfo_Drugstore", ""});
  const std::string nullText =
      "GetPersonInfo_Drugstore接口中的输入参数不符合医保相关接口规范，接口定义为空字符串，不能为空值，"
      "请联系相关HIS开发人员进行修改。";
  // rfind with position 0 tests for a prefix: the null answer must come first and match exactly.
  ASSERT_EQ(r.out.rfind(Answer("GetPersonInfo_Drugstore", Failure(5001, nullText)), 0), 0u) << r.out;
  // The empty text goes on to the parser, whose refusal answers.
  const auto second = r.out.find("== GetPersonInfo_Drugstore", 1);
  // The search for the second heading started at 1 to step over the first, which stands at
  // position 0.
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(r.out.find("error no=\"5001\"", second), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("不应调用"), std::string::npos) << r.out;
  // Only the start lines: nothing further is logged for either.
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"GetPersonInfo_Drugstore开始。", "GetPersonInfo_Drugstore开始。"}));
}

TEST_F(SaleMethods, ARefusedBillIsAnsweredWithTheParsersTextAndLogsNothing) {
  console.Script(R"({"operations": {"DivideQeln": {"throw": "不应调用"}}})");
  // Unlike the person query, which logs its start before parsing, a bill is parsed first, so a
  // refusal leaves the log empty.
  auto r = console.Run({"Divide_Drugstore", "<DivideInfo/>"});
  EXPECT_NE(r.out.find("<state success=\"false\"><error no=\"5002\" info=\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("不应调用"), std::string::npos) << r.out;
  EXPECT_TRUE(LogMessages().empty());
}

// A bill the divide parser accepts, for the given buy mode.
std::string Bill(int buyMode) {
  // Only the buy mode varies. The other values agree with each other: the fee item names recipe
  // R001, and 12.3456 times 2 is 24.6912, given as the fee 24.69.
  return R"(<DivideInfo sender="HIS-V1.0"><input><tradeinfo><curetype>11</curetype><buymode>)" +
         std::to_string(buyMode) +
         R"(</buymode><operator>张三</operator><feeno>F00000000123</feeno></tradeinfo><recipearray><recipe>)"
         R"(<diagnoseno>1</diagnoseno><recipeno>R001</recipeno><recipedate>20240301102030</recipedate>)"
         R"(<diagnosename>感冒</diagnosename><diagnosecode>J00</diagnosecode><medicalrecord/><sectioncode>01)"
         R"(</sectioncode><sectionname>内科</sectionname><hissectionname>内科</hissectionname><drname>李四)"
         R"(</drname><drid>D01</drid><recipetype>1</recipetype><EX_RECIPE_ID>X1</EX_RECIPE_ID></recipe>)"
         R"(</recipearray><feeitemarray><feeitem itemno="1" recipeno="R001" hiscode="H001" itemname="阿莫西林胶囊")"
         R"( itemtype="1" unitprice="12.3456" count="2" fee="24.69" dose="" specification="0.25g*24" unit="盒")"
         R"( howtouse="" dosage="" packaging="盒" minpackage="粒" conversion="24" days="3" extra1="x")"
         R"( drugapprovalnumber="国药准字H1" drugsafetycode="81234567890123456789" EX_RECIPE_DETAIL_NO="D1"/>)"
         R"(</feeitemarray></input></DivideInfo>)";
}

TEST_F(SaleMethods, AFailedDivideKeepsItsWarningsOnlyForADirectPurchase) {
  // A single outcome instead of a list serves both calls, so the differing answers can come only
  // from the buy mode of the bills.
  console.Script(R"({"operations": {"DivideQeln": {"state": 4, "qelnResult": {"tradeno": "QL0009"},
      "qelnMessages": [{"level": 2, "code": 66, "text": "错"}, {"level": 1, "code": 67, "text": "警"}]}}})");
  const std::string direct = console.WriteInput("direct.xml", Bill(1));
  const std::string prescribed = console.WriteInput("prescribed.xml", Bill(2));
  // The "@" makes the console read the argument from the named file, which spares the long bill
  // from the command line.
  auto r = console.Run({"Divide_Drugstore", "@" + direct, "Divide_Drugstore", "@" + prescribed});
  // Buy mode 1 keeps warning 67 beside error 66; buy mode 2 reports the error alone.
  EXPECT_EQ(r.out, Answer("Divide_Drugstore",
                          Doc(R"(<state success="false"><error no="66" info="错"/><warning no="67" info="警"/></state>)")) +
                       Answer("Divide_Drugstore", Doc(R"(<state success="false"><error no="66" info="错"/></state>)")));
  const auto log = LogMessages();
  // Two divides give eight messages. Those checked below are the first three of the first divide.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0], "交易开始进行分解");
  EXPECT_EQ(log[1].rfind("HIS传入串：<DivideInfo", 0), 0u) << log[1];
  // The end line carries the trade number of the QELN result even though the divide failed.
  EXPECT_EQ(log[2], "交易QL0009分解结束，耗时：-1ms");
}

// State 5 from the divide is a success whose reason becomes a warning. The warning has the
// divide's number 5002, whereas the confirmation uses 1 for the same state.
TEST_F(SaleMethods, ADivideForCashPaymentAnswersTheDivisionWithTheReasonAsAWarning) {
  console.Script(R"({"operations": {"DivideQeln": {"state": 5, "message": "密码校验失败，转现金支付",
      "qelnMessages": [], "qelnResult": {"tradeno": "QL0009", "feeall": 24.69, "cash": 24.69}}}})");
  auto r = console.Run({"Divide_Drugstore", "@" + console.WriteInput("bill.xml", Bill(2))});
  EXPECT_NE(r.out.find(R"(<state success="true"><warning no="5002" info="密码校验失败，转现金支付"/></state>)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("<tradeno>QL0009</tradeno>"), std::string::npos) << r.out;
}

// The external prescriptions: the MZDivide route sends the request the codec
// builds from the person read and answers the service's document as it came;
// the QELN route answers the list from its record.
TEST_F(SaleMethods, PrescriptionsAskOnTheRouteOfThePerson) {
  // The two person reads take the list in order, so the first prescription query runs on route 0
  // and the second on route 1. With echo, the engine answers with the request it received, which
  // makes the built request visible in the output.
  console.Script(R"({"operations": {
      "GetPersonInfo_Drugstore": [{"routeFlag": 0, "personRead": 1, "qelnRoute": "0",
                                   "cardPerson": {"ic_no": "IC7788", "fundtype": 31}},
                                  {"routeFlag": 1, "personRead": 1, "qelnRoute": "1"}],
      "GetExRxInfo": {"echo": true, "messages": []},
      "GetExRxInfoQeln": {"qelnMessages": []}}})");
  auto r = console.Run({"GetPersonInfo_Drugstore", kQuery, "GetExRxInfo", "GetPersonInfo_Drugstore", kQuery,
                        "GetExRxInfo"});
  const auto first = r.out.find("== GetExRxInfo\n");
  const auto second = r.out.find("== GetExRxInfo\n", first + 1);
  // Covers the first heading as well: if that is missing, first + 1 wraps round to 0, the second
  // search finds nothing either, and the test stops before substr is called.
  ASSERT_NE(second, std::string::npos) << r.out;
  // The echoed request describes the person of the card.
  const std::string mz = r.out.substr(first, r.out.find("== GetPersonInfo_Drugstore", first) - first);
  // The two values come from the card of the first person read, fundtype 31 and ic_no IC7788, so
  // the request was built from that record.
  EXPECT_NE(mz.find("<fundtype>31</fundtype>"), std::string::npos) << mz;
  EXPECT_NE(mz.find("<icno>IC7788</icno>"), std::string::npos) << mz;
  EXPECT_NE(r.out.find("<rxdiagnosisarray", second), std::string::npos) << r.out.substr(second);
  const auto log = LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "GetExRxInfo开始。"), log.end());
  // The two routes write different start lines, so finding both shows that each was taken once the
  // person changed.
  EXPECT_NE(std::find(log.begin(), log.end(), "PutExRxInfo-ProcessQELNPutExRxInfo开始。"), log.end());
}

TEST_F(SaleMethods, PrescriptionsKeepCharactersOutsideTheAnsiCodePage) {
  // The reply mixes characters that need surrogate pairs in UTF-16, a ligature, and 中 as an
  // ordinary one. A conversion through the code page at some step would damage the rare ones, even
  // though 中 came through.
  console.Script(R"({"operations": {
      "GetPersonInfo_Drugstore": {"routeFlag": 0, "personRead": 1, "qelnRoute": "0"},
      "GetExRxInfo": {"reply": "<rx><drug>𠀀 ﬀ 😀 中</drug></rx>", "messages": []}}})");
  auto r = console.Run({"GetPersonInfo_Drugstore", kQuery, "GetExRxInfo"});
  EXPECT_NE(r.out.find("<rx><drug>𠀀 ﬀ 😀 中</drug></rx>"), std::string::npos) << r.out;
}

// No person has been read, so there is no route to ask on. The call is refused with 5008 before
// its start line is written and before the engine, whose scripted exception would otherwise show.
TEST_F(SaleMethods, PrescriptionsBeforeAPersonReadAnswerBeforeAnyLogLine) {
  console.Script(R"({"operations": {"GetExRxInfo": {"throw": "不应调用"}}})");
  auto r = console.Run({"GetExRxInfo"});
  EXPECT_EQ(r.out, Answer("GetExRxInfo", Failure(5008, "请先调用，GetPersonInfo_DrugStore方法！")));
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(SaleMethods, TheReceiptGivesThePrintQueryToTheEngineAndAnswersItsStates) {
  // Three outcomes for four calls, since the last is refused by the parser and needs none. With
  // echoPrintQuery the engine returns the fields it was given as its message, so the answer shows
  // how the query was read.
  console.Script(R"({"operations": {"TuvakReceipt_Drugstore": [
      {"state": 2, "detailReprintFlag": "1", "messages": []},
      {"state": 5, "echoPrintQuery": true},
      {"state": 4, "messages": [{"level": 2, "code": 9001, "text": "查无此交易"}]}]}})");
  const std::string query = console.WriteInput(
      "print.xml", "<QueryInfo><input><tradeno>QE0001</tradeno><invoiceno>INV9</invoiceno>"
                   "<businessinfo>B01</businessinfo><hosptype>药店</hosptype></input></QueryInfo>");
  auto r = console.Run({"TuvakReceipt_Drugstore", "@" + query, "TuvakReceipt_Drugstore", "@" + query,
                        "TuvakReceipt_Drugstore", "@" + query, "TuvakReceipt_Drugstore", "<QueryInfo/>"});
  // The refusal is split off because its wording is the parser's; only its number is checked,
  // while the three answers before it must match exactly.
  const std::string refused = r.out.substr(r.out.rfind("== TuvakReceipt_Drugstore"));
  // State 2 succeeds and passes on the reprint flag. State 5 is a failure here, with the receipt's
  // number 5007 and the echoed fields. State 4 takes number and text from the message list.
  EXPECT_EQ(r.out.substr(0, r.out.size() - refused.size()),
            Answer("TuvakReceipt_Drugstore",
                   Doc(R"(<state success="true"/><detailreprintflag>1</detailreprintflag>)")) +
                Answer("TuvakReceipt_Drugstore", Failure(5007, "QE0001|INV9|B01|药店")) +
                Answer("TuvakReceipt_Drugstore", Failure(9001, "查无此交易")));
  EXPECT_NE(refused.find("error no=\"5007\""), std::string::npos) << refused;
  const auto log = LogMessages();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "TuvakReceipt开始。");
  EXPECT_EQ(log[1].rfind("HIS传入串：<QueryInfo>", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "TuvakReceipt结束，耗时：-1ms");
}

}  // namespace
