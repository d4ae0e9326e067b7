#include "engine/client_error_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/call_log.h"
#include "support/text_convert.h"
#include "platform/testing/scoped_env.h"
#include "services/mz_divide_client.h"
#include "services/qeln_divide_client.h"
#include "standin.h"

namespace {

using platform::testing::TempWorld;
using standins::Rule;
using standins::StandinServer;
using error_log_detail::FormatLine;
using error_log_detail::ParseLine;

template <class Client>
std::unique_ptr<Client> MakeClient(const std::string& proxy) {
  Ice::InitializationData data;
  data.properties = Ice::createProperties();
  data.properties->setProperty(Client::kProxyProperty, proxy);
  data.properties->setProperty("Ice.Warn.Connections", "0");
  int result = 0;
  std::wstring message;
  return std::make_unique<Client>(data, result, message);
}

LCYB::ClientErrorInfo Record(const std::wstring& comMessage) {
  LCYB::ClientErrorInfo info = LCYB::ClientErrorInfo();
  info.CardErrorMsg = L"卡片错误";
  info.ComErrMsg = comMessage;
  info.CVersion = L"1.00.0100";
  info.ErrTime = 45000.25;
  info.ICNo = L"IC1";
  info.PSAM = L"123456789012";
  info.TradeNo = L"T1";
  info.code = 2;
  return info;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Count(const StandinServer& server, const char* operation) {
  int n = 0;
  for (const auto& r : const_cast<StandinServer&>(server).recorder().Records()) n += r.operation == operation;
  return n;
}

TEST(ErrorLogLine, RoundTripWithLabelsAndEscapes) {
  LCYB::ClientErrorInfo info = Record(L"");
  info.CardErrorMsg = L"a|b\r\nc\\d";
  EXPECT_EQ(FormatLine(info), "a\\pb\\r\\nc\\\\d|ComErrMsg|1.00.0100|45000.25000000|IC1|123456789012|T1|2");
  LCYB::ClientErrorInfo back = ParseLine(FormatLine(info));
  EXPECT_EQ(back.CardErrorMsg, info.CardErrorMsg);
  EXPECT_EQ(back.ComErrMsg, L"ComErrMsg");
  EXPECT_DOUBLE_EQ(back.ErrTime, 45000.25);
  EXPECT_EQ(back.code, 2);
}

TEST(ErrorLogLine, TheTimeKeepsItsSecond) {
  LCYB::ClientErrorInfo info = Record(L"x");
  info.ErrTime = 45000 + (13 * 3600 + 27 * 60 + 41) / 86400.0;  // 13:27:41
  const double back = ParseLine(FormatLine(info)).ErrTime;
  EXPECT_EQ(std::lround((back - 45000) * 86400), 13 * 3600 + 27 * 60 + 41);
}

TEST(ErrorLogLine, ChineseTrailBytesAreNotSeparators) {
  // In code page 936 "纜" is C0 7C and "誠" D5 5C: second bytes "|" and "\".
  LCYB::ClientErrorInfo info = Record(L"纜誠");
  LCYB::ClientErrorInfo back = ParseLine(FormatLine(info));
  EXPECT_EQ(back.ComErrMsg, L"纜誠");
  EXPECT_EQ(back.TradeNo, L"T1");
}

TEST(ErrorLogLine, ShortLineTakesNothingFromTheLineBefore) {
  ParseLine(FormatLine(Record(L"x")));
  LCYB::ClientErrorInfo shortOne = ParseLine("only|two");
  EXPECT_EQ(shortOne.CardErrorMsg, L"only");
  EXPECT_EQ(shortOne.ComErrMsg, L"two");
  EXPECT_EQ(shortOne.TradeNo, L"");
  EXPECT_EQ(shortOne.code, 0);
}

TEST(FillClientErrorInfo, CutsToTheFieldLengths) {
  chip::CardPersonInfo person;
  person.ic_no = "12345678901234";
  LCYB::ClientErrorInfo info;
  FillClientErrorInfo(info, 2, person, std::wstring(30, L'T'), std::wstring(1500, L'卡'), std::wstring(600, L'c'),
                      std::string(70, 'v'), std::string(25, '9'));
  EXPECT_EQ(info.TradeNo.size(), 22u);
  EXPECT_EQ(info.CardErrorMsg.size(), 1024u);
  EXPECT_EQ(info.ComErrMsg.size(), 512u);
  EXPECT_EQ(info.ICNo.size(), 12u);
  EXPECT_EQ(info.CVersion.size(), 64u);
  EXPECT_EQ(info.PSAM.size(), 20u);
  EXPECT_GT(info.ErrTime, 40000);
}

TEST(ReportClientError, RefusedReportLandsInTheLocalFile) {
  TempWorld world;
  StandinServer server({{standins::kMZDivide, 0}});
  server.scenario().Set("MZDivide.RecordClientErrorInfo", Rule::Refuse(1));
  auto mz = MakeClient<services::MZDivideClient>(server.ProxyText(standins::kMZDivide));
  const std::string folder = world.dir().string();
  chip::CardPersonInfo person;
  ReportClientError(2, mz.get(), person, L"T9", L"", L"", "1.00.0100", "PSAM", folder);
  std::string text = ReadAll(world.dir() / kLocalErrorLogName);
  EXPECT_EQ(text.substr(0, 23), "CardErrorMsg|ComErrMsg|") << text;
  EXPECT_NE(text.find("|T9|2\r\n"), std::string::npos) << text;

  // Accepted: nothing more is written.
  server.scenario().Clear();
  ReportClientError(2, mz.get(), person, L"T10", L"", L"", "1.00.0100", "PSAM", folder);
  EXPECT_EQ(ReadAll(world.dir() / kLocalErrorLogName), text);
}

TEST(ResendLocalErrorLog, DamagedLinesAreSetAsideWhileTheRestWaits) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  server.scenario().Set("QELNDivide.RecordClientErrorInfo", Rule::Refuse(1));
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::string whole = FormatLine(Record(L"whole"));
  const std::string cut = whole.substr(0, whole.find("|IC1"));
  {
    std::ofstream file(world.dir() / kLocalErrorLogName, std::ios::binary);
    file << cut << "\r\n" << whole << "\r\n";
  }
  ResendLocalErrorLog(world.dir().string(), qeln.get());
  EXPECT_EQ(ReadAll(world.dir() / kLocalErrorLogName), whole + "\r\n");
  EXPECT_EQ(ReadAll(world.dir() / (std::string(kLocalErrorLogName) + kDamagedSuffix)), cut + "\r\n");
  EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 1);  // the whole record only
}

TEST(AppendLocalErrorLog, AFailedWriteIsReportedInTheCallLog) {
  TempWorld world;
  InitLog();
  const auto blocker = world.dir() / "not-a-folder";
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(AppendLocalErrorLog(blocker.string(), Record(L"lost")));
  const std::string log = ReadAll(CallLogPath());
  EXPECT_NE(log.find((blocker / kLocalErrorLogName).string()), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
}

TEST(ResendLocalErrorLog, KeepsOnlyWhatWasNotAccepted) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::string folder = world.dir().string();
  AppendLocalErrorLog(folder, Record(L"first"));
  AppendLocalErrorLog(folder, Record(L"STANDIN-REFUSE second"));
  AppendLocalErrorLog(folder, Record(L"third"));
  const std::string second = FormatLine(Record(L"STANDIN-REFUSE second"));
  const std::string third = FormatLine(Record(L"third"));

  ResendLocalErrorLog(folder, qeln.get());
  EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 2);
  EXPECT_EQ(ReadAll(world.dir() / kLocalErrorLogName), second + "\r\n" + third + "\r\n");

  ResendLocalErrorLog(folder, qeln.get());
  EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 3);  // the first is never sent again

  // Everything accepted: the file is gone. A line short of fields is never
  // sent (it would go without its PSAM, card and trade numbers) but kept aside.
  const std::string cut = std::string(5000, 'x') + "|long";
  {
    std::ofstream rewrite(world.dir() / kLocalErrorLogName, std::ios::binary | std::ios::trunc);
    rewrite << third << "\r\n" << cut << "\r\n";
  }
  ResendLocalErrorLog(folder, qeln.get());
  EXPECT_FALSE(std::filesystem::exists(world.dir() / kLocalErrorLogName));
  EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 4);
  EXPECT_EQ(ReadAll(world.dir() / (std::string(kLocalErrorLogName) + kDamagedSuffix)), cut + "\r\n");

  // No file: nothing is sent.
  ResendLocalErrorLog(folder, qeln.get());
  EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 4);
}

}  // namespace
