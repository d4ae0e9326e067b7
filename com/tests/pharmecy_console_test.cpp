// The settlement object as the HIS sees it: created by ProgID through the
// registry, driven through his-console, with the stand-in engine.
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

// his-console prints each answer in UTF-8 and names that in the declaration;
// the object's own answer, as the call log keeps it, names its UTF-16.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const std::string kObjectDecl = R"(<?xml version="1.0" encoding="UTF-16" standalone="yes"?>)";
const std::string kVersion = "1.00.0100";

// As the document object serialises: a line end after the declaration and
// after the root.
std::string Doc(const std::string& body, const std::string& version = kVersion) {
  return kDecl + "\n<root version=\"" + version + "\">" + body + "</root>\n";
}
std::string Failure(int no, const std::string& info) {
  return Doc("<state success=\"false\"><error no=\"" + std::to_string(no) + "\" info=\"" + info + "\"/></state>");
}
// A document as the object answered it, from his-console's print of it.
std::string AsAnswered(std::string printed) { return printed.replace(0, kDecl.size(), kObjectDecl); }
// The answer of one call in his-console's output.
std::string Answer(const std::string& method, const std::string& document) { return "== " + method + "\n" + document + "\n"; }

class PharmecyConsole : public ::testing::Test {
 protected:
  PharmecyConsole() { console.Config("SystemVar", kVersion); }
  Console console;
};

struct StateCase {
  int state;
  std::string expected;
};

// One his-console run per method: the engine's outcomes follow in turn.
void ExpectAnswers(Console& console, const std::string& method, const std::vector<StateCase>& cases) {
  std::string outcomes, expected;
  std::vector<std::string> steps;
  for (const auto& c : cases) {
    if (!outcomes.empty()) outcomes += ",";
    outcomes += R"({"state": )" + std::to_string(c.state) + R"(, "message": "引擎消息",
        "messages": [{"level": 2, "code": 77, "text": "服务错误"}, {"level": 1, "code": 78, "text": "服务警告"},
                     {"level": 0, "code": 79, "text": "服务信息"}],
        "cardPerson": {"card_no": "A12345678901", "ic_no": "123456789012", "id_no": "110101198005060011",
                       "personname": "张三", "sex": 1, "birthday": 29347}})";
    expected += Answer(method, c.expected);
    steps.push_back(method);
  }
  console.Script(R"({"operations": {")" + method + R"(": [)" + outcomes + "]}}");
  auto r = console.Run(steps);
  // A failure document among the answers is a failed call for a shell caller.
  EXPECT_EQ(r.status, expected.find("<state success=\"false\"") == std::string::npos ? 0 : 1);
  EXPECT_EQ(r.out, expected) << method;
}

// A misspelt method is refused before any step runs; a failure document
// makes the exit status 1 while the later steps still run.
TEST_F(PharmecyConsole, UnknownMethodsAreRefusedAndFailuresShowInTheStatus) {
  console.Script(R"({"operations": {"Open": [{"state": 1, "message": "坏了"}, {"state": 2}]}})");
  auto refused = console.Run({"Open", "Opne"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  auto failed = console.Run({"Open", "Open"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, Answer("Open", Failure(5004, "坏了")) + Answer("Open", Doc(R"(<state success="true"/>)")));
}

TEST_F(PharmecyConsole, DocumentMethodsAnswerEachStateOfTheirTable) {
  ExpectAnswers(console, "Open",
                {{0, Doc(R"(<state success="true"><warning no="5004" info="引擎消息"/></state>)")},
                 {1, Failure(5004, "引擎消息")},
                 {2, Doc(R"(<state success="true"/>)")},
                 // A state the table does not list still answers, with the method's number.
                 {5, Failure(5004, "核心组件返回了未定义的结果状态：5，引擎消息")}});
  ExpectAnswers(console, "Close",
                {{1, Failure(5005, "引擎消息")},
                 {2, Doc(R"(<state success="true"/>)")},
                 {3, Failure(5005, "核心组件返回了未定义的结果状态：3，引擎消息")}});
  ExpectAnswers(
      console, "GetCardInfo",
      {{1, Failure(5009, "引擎消息")},
       {2, Doc("<state success=\"true\"><error/><warning/></state><output><ic><card_no>A12345678901</card_no>"
               "<ic_no>123456789012</ic_no><id_no>110101198005060011</id_no><personname>张三</personname>"
               "<sex>1</sex><birthday>19800506</birthday></ic></output>")},
       {3, Failure(5009, "引擎消息")},
       {4, Doc(R"(<state success="false"><error no="77" info="服务错误"/><warning no="78" info="服务警告"/></state>)")}});
}

TEST_F(PharmecyConsole, EngineExceptionsAnswerWithTheMethodsNumber) {
  console.Script(R"({"operations": {"Open": {"throw": "读卡器异常"}, "GetCardInfo": {"throwUnknown": true}}})");
  auto r = console.Run({"Open", "GetCardInfo"});
  EXPECT_EQ(r.out, Answer("Open", Failure(5004, "读卡器异常")) + Answer("GetCardInfo", Failure(5009, "未知错误！")));
}

TEST_F(PharmecyConsole, WithoutCodecTheFixedDocumentIsAnswered) {
  platform::testing::ScopedEnv noDom("TUVAK_NO_XML_DOM", "1");
  auto r = console.Run({"Open"});
  EXPECT_EQ(r.out, Answer("Open",
                          kDecl + R"(<root version="2.003">)"
                          R"(<state success="false"><error no="9010" )"
                          R"(info="无法创建DOMDocument对象，请检查是否安装了MS XML Parser 运行库!"></error></state></root>)"));
}

TEST_F(PharmecyConsole, WithoutEngineEveryMethodAsksForANewComponent) {
  console.Script(R"({"engine": false})");
  const std::string text = "COM组件函数调用失败，请重新初始化COM！";
  auto r = console.Run({"Open", "GetCardInfo", "CardInsertState", "GetDevIdAfterOpen", "GetDrugStoreID"});
  EXPECT_EQ(r.out, Answer("Open", Failure(5004, text)) + Answer("GetCardInfo", Failure(5009, text)) +
                       "== CardInsertState\niResult: -1\nErrMsg: " + text + "\n" +
                       "== GetDevIdAfterOpen\nlDevId: 0\nErrMsg: " + text + "\n" +
                       "== GetDrugStoreID\nDrugStoreID: \nErrMsg: " + text + "\n");
}

TEST_F(PharmecyConsole, Pb6ModeBelongsToTheObjectThatSwitchedIt) {
  console.Script(R"({"operations": {"GetCardInfo": {"state": 2, "cardPerson": {"personname": "张三"}}}})");
  auto r = console.Run({"InitPB6Env", "GetCardInfo", "new", "GetCardInfo"});
  // 张三 in code page 936 is D5 C5 C8 FD.
  EXPECT_NE(r.out.find("== InitPB6Env\n== GetCardInfo\n"), std::string::npos) << r.out;
  auto second = r.out.find("== GetCardInfo", r.out.find("== GetCardInfo") + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(r.out.substr(0, second).find("<personname>1cXI/Q==</personname>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.substr(second).find("<personname>张三</personname>"), std::string::npos) << r.out;
}

TEST_F(PharmecyConsole, ValueMethodsHandTheEnginesAnswerThrough) {
  console.Script(R"({"operations": {
      "CardInsertState": [{"iResult": 0, "errMsg": "卡片不存在"}, {"iResult": 1, "errMsg": "有卡"}, {"throw": "坏了"},
                          {"throwUnknown": true}],
      "GetDevIdAfterOpen": [{"errMsg": "请先成功执行OPEN操作！"}, {"lDevId": 7, "errMsg": "成功"},
                            {"throwUnknown": true}]}})");
  console.Config("DrugStoreID", "0100200300");
  auto r = console.Run({"CardInsertState", "CardInsertState", "CardInsertState", "CardInsertState",
                        "GetDevIdAfterOpen", "GetDevIdAfterOpen", "GetDevIdAfterOpen", "GetDrugStoreID"});
  EXPECT_EQ(r.out,
            "== CardInsertState\niResult: 0\nErrMsg: 卡片不存在\n"
            "== CardInsertState\niResult: 1\nErrMsg: 有卡\n"
            "== CardInsertState\niResult: -1\nErrMsg: 坏了\n"
            "== CardInsertState\niResult: -1\nErrMsg: 未知错误。\n"
            // Before Open the handle is 0 whatever the HIS passed (his-console passes -99).
            "== GetDevIdAfterOpen\nlDevId: 0\nErrMsg: 请先成功执行OPEN操作！\n"
            "== GetDevIdAfterOpen\nlDevId: 7\nErrMsg: 成功\n"
            "== GetDevIdAfterOpen\nlDevId: 0\nErrMsg: 未知错误\n"
            "== GetDrugStoreID\nDrugStoreID: 0100200300\nErrMsg: 成功\n");
}

// The messages of the call log's entries; an entry runs on over the lines
// of a multi-line document until the next entry's head.
std::vector<std::string> LogMessages() {
  std::string text = ReadFile(platform::MapWindowsPath("C:\\TuVak\\LCVN.HospSide.Client\\Log\\LCMedicareComLog.log"));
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

TEST_F(PharmecyConsole, CallLogHasStartEndAndOutputLinesOnlyWhenSwitchedOn) {
  console.Script(R"({"operations": {"GetCardInfo": {"state": 1, "message": "无卡"}, "Open": {"throw": "坏了"}}})");
  platform::testing::ScopedEnv noCounter("TUVAK_NO_PERF_COUNTER", "1");
  console.Config("TradeFileLog", "0");
  console.Run({"Close", "GetCardInfo"});
  EXPECT_TRUE(LogMessages().empty());

  console.Config("TradeFileLog", "1");
  console.Run({"Close", "GetCardInfo", "Open", "CardInsertState"});
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               "CloseDev开始。",
                               "CloseDev结束，耗时：-1ms",
                               "核心组件传出串" + AsAnswered(Doc(R"(<state success="true"/>)")),
                               "GetCardInfo开始。",
                               "GetCardInfo结束，耗时：-1ms",
                               "核心组件传出串" + AsAnswered(Failure(5009, "无卡")),
                               // An exception writes no end line, but the output line.
                               "Open 开始。",
                               "核心组件传出串" + AsAnswered(Failure(5004, "坏了")),
                               "CardInsertState开始。",
                               "CardInsertState结束，耗时：-1ms",
                               "核心组件传出串",
                           }));
}

}  // namespace
