#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/error_report/client_error_report.h"
#include "support/text_convert.h"
#include "engine/version_check.h"
#include "engine/tests/engine_fixture.h"
#include "platform/com_runtime/bstr.h"

namespace {

using standins::Rule;

constexpr wchar_t kPsamWarning[] =
    L"无法验证PSAM卡有效性，请操作员注意禁止使用挂失PSAM卡结算，否则会产生医保拒付。提示信息为：";

// The BSTR stays the caller's: the tests go on using it after this call and free it at their end.
std::string Narrow(BSTR text) { return platform::Utf16ToNarrow(platform::com::Bstr::ToU16(text)); }

TEST_F(EngineTest, FreshEngine) {
  TradeBase& e = Engine();
  // State 2 comes from construction alone, so it does not tell that the devices are open;
  // deviceOpened does.
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(e.routeFlag, 1);
  EXPECT_EQ(e.deviceOpened, 0);
  EXPECT_EQ(e.componentVersion, "1.00.0100");
  EXPECT_EQ(e.cardErrorText, L"未定义");
  EXPECT_EQ(e.qelnInitData.properties->getProperty("QELNDivide.Proxy"), "QELNDivide:tcp  -p 17007 -t 300000");
  EXPECT_EQ(e.qelnInitData.properties->getProperty("Ice.Default.Host"), "127.0.0.1");
  EXPECT_EQ(e.mzInitData.properties->getProperty("Ice.MessageSizeMax"), "64000");
  EXPECT_EQ(e.nationPerson.number9, -99);
}

TEST_F(EngineTest, UnusableProxyGivesStateSixUntilOpen) {
  // An endpoint whose -p has no port number cannot be parsed, so the failure shows in the
  // constructor, before any call is made.
  Set("MZDivide.Proxy", "MZDivide:tcp -p");
  TradeBase& e = Engine();
  EXPECT_EQ(e.resultState, 6);
  EXPECT_EQ(e.resultMessage, WStringToString(L"连接网络失败，原因为：网络对象未建立，请检查配置选项！"));
  // The proxy is still malformed here: a successful Open replaces state 6 all the same.
  e.Open();
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
}

// One row of the Open table: cardResult and posRule are set up before the call, and the fields
// from state on are what it must lead to.
struct OpenCase {
  const char* name;
  int cardResult;
  const char* posRule;  // scenario rule for GetPosState, "" for none
  int state;
  // Compared as a prefix, so an empty text matches any message and such a row checks no wording.
  std::string messageStart;
  int opened;
  int posCalls;
  int closeCalls;
  int keyboardCalls;
};

// Lets GoogleTest print a row by its name instead of its bytes. It is found through the namespace
// of OpenCase and has to stay in it.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenPaths : public EngineTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenPaths, StateMessageAndDevices) {
  const OpenCase& c = GetParam();
  Fake().openResult = c.cardResult;
  Fake().openMessage = WStringToString(L"卡库信息");
  if (*c.posRule) {
    std::string error;
    ASSERT_TRUE(server_->scenario().Parse(std::string("GetPosState ") + c.posRule + "\n", error)) << error;
  }
  TradeBase& e = Engine();
  e.Open();
  EXPECT_EQ(e.resultState, c.state);
  EXPECT_EQ(e.resultMessage.rfind(c.messageStart, 0), 0u) << e.resultMessage;
  EXPECT_EQ(e.deviceOpened, c.opened);
  EXPECT_EQ(Calls("GetPosState"), c.posCalls);
  EXPECT_EQ(Fake().closeCalls, c.closeCalls);
  EXPECT_EQ(Fake().openKeyboardCalls, c.keyboardCalls);
  // Exactly one device open is expected in each row, so a failed open such as -3 is not tried
  // again.
  EXPECT_EQ(Fake().modesSeen, std::vector<std::string>{"1"});
}

// Of the card results here only 0 leads to GetPosState, and to the PIN pad after it; 1 and 2 skip
// both, and -3 ends Open at once. A refused check closes the card device again (one close call,
// deviceOpened 0). A dropped one only warns: state 0, with the device left open and the PIN pad
// opened.
INSTANTIATE_TEST_SUITE_P(
    Engine, OpenPaths,
    ::testing::Values(
        OpenCase{"OldPsam", 0, "", 2, "", 1, 1, 0, 1},
        OpenCase{"NewPsamAuthorised", 1, "", 2, "", 1, 0, 0, 0},
        OpenCase{"NewPsamRefused", 2, "", 0, WStringToString(L"无法验证PSAM卡有效性，请操作员注意禁止使用挂失PSAM卡结算，否则会产生医保拒付。提示信息为：卡库信息"), 1, 0, 0, 0},
        OpenCase{"CardDeviceFails", -3, "", 1, WStringToString(L"打开设备失败：卡库信息"), 0, 0, 0, 0},
        OpenCase{"PsamNotOfThisInstitution", 0, "refuse 0", 1,
                 WStringToString(L"终端机编号不符，该设备不能使用。提示信息为：替身服务拒绝了 GetPosState"), 0, 1, 1, 0},
        OpenCase{"PsamCheckRefused", 0, "refuse 5", 1, WStringToString(L"由于网络中断，无法验证PSAM卡有效性"), 0, 1, 1, 0},
        OpenCase{"PsamCheckUnanswered", 0, "drop", 0, WStringToString(kPsamWarning), 1, 1, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, OpenTwiceAndCloseTwice) {
  TradeBase& e = Opened();
  e.Open();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(L"不允许重复打开设备！"));
  EXPECT_EQ(e.deviceOpened, 1);
  e.Close();
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(e.deviceOpened, 0);
  e.Close();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(L"请先成功执行OPEN操作！"));
  // Two Close calls but one device close: the second was turned away before it reached the device.
  EXPECT_EQ(Fake().closeCalls, 1);
}

TEST_F(EngineTest, CloseFailureKeepsTheDevicesOpen) {
  TradeBase& e = Opened();
  Fake().closeResult = -1;
  e.Close();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(L"关闭失败"));
  // Were the flag cleared here, another Close would be refused with the "Open first" message and
  // the device could no longer be closed.
  EXPECT_EQ(e.deviceOpened, 1);
}

TEST_F(EngineTest, PinPadFailureShowsABoxAndOpenSucceeds) {
  Fake().openKeyboardResult = -70;
  TradeBase& e = Opened();
  EXPECT_EQ(e.keypadOpen, 0);
  EXPECT_EQ(Fake().boxes, std::vector<std::string>{WStringToString(L"密码键盘打开失败")});
  // The PIN pad's own error text is added behind the message of the successful Open, so only the
  // end is compared.
  EXPECT_EQ(e.resultMessage.substr(e.resultMessage.size() - std::string(WStringToString(L";键盘不存在")).size()), WStringToString(L";键盘不存在"));
}

TEST_F(EngineTest, PinPadNotOpenedWithTouchKeys) {
  Set("ZEBUseSoftKB", "1");
  TradeBase& e = Opened();
  EXPECT_EQ(Fake().openKeyboardCalls, 0);
  EXPECT_EQ(e.keypadOpen, 0);
}

TEST_F(EngineTest, VersionMismatchRefusesOpen) {
  Set("SystemVar", "1.00.0000");
  TradeBase& e = Engine();
  e.Open();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage.rfind(WStringToString(L"打开设备失败：本地动态库版本不匹配"), 0), 0u) << e.resultMessage;
  EXPECT_EQ(e.deviceOpened, 0);
  // The version is checked before the card device is touched, so a refusal leaves nothing to
  // close.
  EXPECT_TRUE(Fake().modesSeen.empty());
}

// The object was made while the store named another version; another
// process settled the cut-off update since: Open reads the installed
// version again and goes on with it.
TEST_F(EngineTest, AnObjectMadeBeforeAnotherProcessSettledTheRunOpens) {
  Set("SystemVar", "1.00.0000");
  // The engine has to be built between the two Set calls; built after the second, it would hold
  // the right version from the start and the test would prove nothing.
  TradeBase& e = Engine();
  Set("SystemVar", "1.00.0100");
  e.Open();
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.deviceOpened, 1);
  EXPECT_EQ(e.config.SystemVar, "1.00.0100");
}

TEST_F(EngineTest, OpenResendsTheLocalErrorLog) {
  // The file waits in the data folder under the Windows root, not beside the component.
  const std::string log = world_.root().string() + "/c/TuVak/LCVN.HospSide.Client/" + kLocalErrorLogName;
  LCYB::ClientErrorInfo info = LCYB::ClientErrorInfo();
  info.ComErrMsg = L"等待重发";
  AppendLocalErrorLog(ErrorLogFolder(), info);
  // The same record twice: two calls are expected below, so equal records are not merged.
  AppendLocalErrorLog(ErrorLogFolder(), info);
  ASSERT_TRUE(std::filesystem::exists(log));
  TradeBase& e = Opened();
  EXPECT_EQ(e.moduleDirectory, ComponentFolder());
  EXPECT_EQ(Calls("RecordClientErrorInfo"), 2);
  EXPECT_FALSE(std::filesystem::exists(log));
}

// A power cut while a record was written left half a line: the counter
// still opens, sends every whole record once and keeps the piece aside.
TEST_F(EngineTest, OpenAfterAHalfWrittenRecordSendsTheWholeOnes) {
  const std::filesystem::path folder = ErrorLogFolder();
  LCYB::ClientErrorInfo info = LCYB::ClientErrorInfo();
  info.ComErrMsg = L"等待重发";
  ASSERT_TRUE(AppendLocalErrorLog(folder.string(), info));
  const std::string line = error_log_detail::FormatLine(info);
  std::ofstream(folder / kLocalErrorLogName, std::ios::binary | std::ios::app) << line.substr(0, line.size() / 2);
  ASSERT_TRUE(AppendLocalErrorLog(folder.string(), info));
  Opened();
  EXPECT_EQ(Calls("RecordClientErrorInfo"), 2);
  EXPECT_FALSE(std::filesystem::exists(folder / kLocalErrorLogName));
  std::ifstream aside(folder / (std::string(kLocalErrorLogName) + kDamagedSuffix), std::ios::binary);
  std::string piece;
  std::getline(aside, piece);
  // getline removes only the "\n", so the "\r" of the line end written behind the piece is still
  // there.
  EXPECT_EQ(piece, line.substr(0, line.size() / 2) + "\r");
}

// A day of failed confirmations left 2,000 records waiting. One Open sends
// for a few seconds only, most of them, in order, and returns; the rest
// wait whole, in order, and the next Open sends them. The service answers
// the first 1,200 at once and then takes 10 ms a record, so that not all of
// them can go within the bound, however fast the machine.
TEST_F(EngineTest, OpenWithABacklogOf2000ReturnsWithinSecondsAndTheRestWaitsWhole) {
  constexpr int kRecords = 2000;
  const std::filesystem::path folder = ErrorLogFolder();
  std::filesystem::create_directories(folder);
  std::vector<std::string> all;
  {
    std::ofstream file(folder / kLocalErrorLogName, std::ios::binary);
    for (int i = 0; i < kRecords; ++i) {
      LCYB::ClientErrorInfo info = LCYB::ClientErrorInfo();
      info.ComErrMsg = L"r" + std::to_wstring(i);
      all.push_back("r" + std::to_string(i));
      file << error_log_detail::FormatLine(info) << "\r\n";
    }
  }
  // The 800 records after the fast ones need at least 8 s together at 10 ms each. The numbered
  // rules below exempt requests 1 to 1,201 from this delay.
  server_->scenario().Set("QELNDivide.RecordClientErrorInfo", Rule::Delay(10));
  // The PSAM check's request, then 1,200 records.
  for (int request = 1; request <= 1201; ++request) server_->scenario().Set("@" + std::to_string(request), Rule());

  const auto start = std::chrono::steady_clock::now();
  Opened();
  const auto took = std::chrono::steady_clock::now() - start;
  std::cout << Sent("RecordClientErrorInfo", "ComErrMsg").size() << " of " << kRecords << " sent by one Open in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  // The time to start records, the wait for the last answer, and 2 s for the rest of Open.
  EXPECT_LT(took, kResendSendTime + kResendAnswerWait + std::chrono::seconds(2));
  const std::vector<std::string> sent = Sent("RecordClientErrorInfo", "ComErrMsg");
  EXPECT_GT(sent.size(), all.size() / 2);
  // Has to stop the test: with everything sent there would be no remainder to check, and with more
  // than that the iterators below would run past the end.
  ASSERT_LT(sent.size(), all.size());
  EXPECT_EQ(sent, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(sent.size())));
  std::vector<std::string> waiting;
  std::ifstream file(folder / kLocalErrorLogName, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    waiting.push_back(WStringToString(error_log_detail::ParseLine(line).ComErrMsg));
  }
  // With 1,500 sent, for example, the file must begin at r1500: no record is lost, and none is
  // both sent and kept.
  EXPECT_EQ(waiting, std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(sent.size()), all.end()));

  // Without this Close the next Open would be refused as a repeated one and would resend nothing.
  Engine().Close();
  server_->scenario().Clear();
  Opened();
  // The recorder was not cleared, so it holds the calls of both Opens; equality with the full list
  // shows that each record went once and in order.
  EXPECT_EQ(Sent("RecordClientErrorInfo", "ComErrMsg"), all);
  EXPECT_FALSE(std::filesystem::exists(folder / kLocalErrorLogName));
}

struct PresenceCase {
  int code;
  int iResult;
  std::string text;
};

TEST_F(EngineTest, CardInsertState) {
  TradeBase& e = Engine();
  // A value no case expects, so a call that left the result unwritten would be noticed.
  int iResult = 99;
  BSTR message = nullptr;
  e.CardInsertState(&iResult, &message);
  EXPECT_EQ(iResult, -1);
  EXPECT_EQ(Narrow(message), WStringToString(L"请先成功执行OPEN操作！"));
  e.Open();
  // Code 0 becomes 1 (card present) and -2 becomes 0 (no card). The other codes give -1 and differ
  // only in their text; 7 stands for a code without a text of its own.
  for (const PresenceCase& c : {PresenceCase{0, 1, WStringToString(L"有卡")}, PresenceCase{-2, 0, WStringToString(L"卡片不存在")},
                                PresenceCase{-1, -1, WStringToString(L"读卡器未打开")}, PresenceCase{-10, -1, WStringToString(L"错误的设备句柄")},
                                PresenceCase{7, -1, WStringToString(L"未知错误")}}) {
    Fake().insertResult = c.code;
    e.CardInsertState(&iResult, &message);
    EXPECT_EQ(iResult, c.iResult) << c.code;
    EXPECT_EQ(Narrow(message), c.text) << c.code;
  }
  SysFreeString(message);
}

TEST_F(EngineTest, DeviceIdAndDrugStore) {
  TradeBase& e = Engine();
  LONG id = -99;
  BSTR message = nullptr;
  BSTR store = nullptr;
  e.GetDevIdAfterOpen(&id, &message);
  // Before Open the call overwrites the -99 with 0, so the message has to be read to tell why
  // there is no id.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(Narrow(message), WStringToString(L"请先成功执行OPEN操作！"));
  // The store number needs no open device: it comes from the DrugStoreID value that SetUp stored.
  e.GetDrugStoreID(&store, &message);
  EXPECT_EQ(Narrow(store), "12345678901");
  EXPECT_EQ(Narrow(message), WStringToString(L"成功"));
  e.Open();
  e.GetDevIdAfterOpen(&id, &message);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(Narrow(message), WStringToString(L"成功"));
  SysFreeString(message);
  SysFreeString(store);
}

}  // namespace
