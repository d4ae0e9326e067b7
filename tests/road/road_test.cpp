// The counter road end to end: his-console drives libTuvakRx.so, which
// reads the simulated card through the stand-in reader kit (or pcscd and the
// virtual reader), takes the PIN from the stand-in pad and settles with the
// stand-in services.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "card/tests/golden_traces.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/run_program.h"
#include "tests/road/road_world.h"
#include "tools/card_simulator/card_simulator.h"
#include "tools/vpcd_bridge/pcscd_readiness.h"
#include "tools/vpcd_bridge/vpcd_bridge.h"

namespace road {
namespace {

using Steps = std::vector<std::vector<std::string>>;

// The sale at the counter, step by step, with what its answer must hold and
// the QELN service's calls it makes.
struct SaleStep {
  std::vector<std::string> call;
  std::vector<std::string> answerHolds;
  std::vector<std::string> qelnCalls;
  // The card library's golden exchanges the step makes, nothing more.
  std::vector<std::string> cardExchanges = {};
};

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::vector<SaleStep>& Sale() {
  static const std::vector<SaleStep> sale = {
      // An old-generation PSAM is checked with the QELN service.
      {{"Open"}, {R"(<state success="true"/>)"}, {"GetPosState"},
       chip::golden::OpenWithOldPsam()},
      {{"GetCardInfo"},
       {"<card_no>000000001234</card_no>", "<ic_no>370100000001</ic_no>", "<personname>张三</personname>"}, {},
       chip::golden::PersonRead(true)},
      {{"GetPersonInfo_Drugstore", "@person-query.xml"},
       {R"(<state success="true"/>)", "<fundtype>31</fundtype>", "<personcount>100.00</personcount>"},
       {"GetServerDateTime", "GetPersonRedList"},
       Joined({chip::golden::PersonRead(true), chip::golden::FirstDiagnosisRead()})},
      // The one password check passes ("0"); the correction tells so.
      {{"Divide_Drugstore", "@divide-info.xml"},
       {R"(<state success="true"/>)", "<feeno>F00000000123</feeno>", "<feeall>24.69</feeall>",
        "<personcountpay>24.69</personcountpay>", "<cash>0.00</cash>"},
       {"DrugDivide", "MZGeneralDeal", "RecorrectDivideResult"}},
      // The balance after the account part; the service's signature.
      {{"Trade_Drugstore"},
       {R"(<state success="true"/>)", "<personcountaftersub>75.31</personcountaftersub>",
        "<certid>CERT-QE00000000000000000001</certid>"},
       {"GetServerDateTime", "CommitTrade"}},
      // The trade is fetched again and printed to the PDF file.
      {{"TuvakReceipt_Drugstore", "@receipt-query.xml"},
       {R"(<state success="true"/>)", "<detailreprintflag>0</detailreprintflag>"}, {"GetTrade"}},
      {{"CommitTradeState_Drugstore", "{tradeno}"},
       {"<tradestate>ok</tradestate>"},
       {"GetBriefTrade", "CommitTradeState"}},
      {{"Close"}, {R"(<state success="true"/>)"}, {}},
  };
  return sale;
}

Steps SaleSteps() {
  Steps steps;
  for (const auto& s : Sale()) steps.push_back(s.call);
  return steps;
}

// Two card reads ask the card PIN in a dialog, the division asks the
// account PIN on the pad behind a wait dialog.
const std::vector<std::string> kSaleDialogs = {"keys 123456 ok", "keys 123456 ok", "wait"};

std::vector<std::string> Operations(const std::vector<standins::RequestRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.operation);
  return out;
}

void ExpectSaleAnswers(const std::vector<Answer>& answers) {
  const auto& sale = Sale();
  ASSERT_EQ(answers.size(), sale.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].method, sale[i].call[0]);
    EXPECT_GE(answers[i].ms, 0) << answers[i].method;
    for (const auto& text : sale[i].answerHolds)
      EXPECT_NE(answers[i].document.find(text), std::string::npos)
          << answers[i].method << " lacks " << text << ":\n" << answers[i].document;
  }
}

// The QELN service's calls of the sale's steps, in turn (a new-generation
// PSAM is not checked at Open); the password check passed ("0") and the
// correction says so.
void ExpectSaleServiceCalls(const RoadWorld& world, bool psamChecked = true) {
  const auto calls = world.IceCalls();
  std::vector<std::string> expected;
  for (const auto& s : Sale()) expected.insert(expected.end(), s.qelnCalls.begin(), s.qelnCalls.end());
  if (!psamChecked) expected.erase(expected.begin());
  EXPECT_EQ(Operations(calls), expected);
  for (const auto& c : calls) {
    EXPECT_EQ(c.service, "QELNDivide");
    EXPECT_EQ(c.encoding, "1.0");
    if (c.operation == "MZGeneralDeal") {
      EXPECT_EQ(c.arguments.at("business"), "NEW_ACC_CHECKPASSWORD");
      EXPECT_EQ(c.arguments.at("verifypasswordflag"), "0");
    }
    if (c.operation == "RecorrectDivideResult") {
      EXPECT_EQ(c.arguments.at("verifyFlag"), "0");
    }
  }
}

// The card's exchanges as "A <slot> <command> <response> <status>" lines.
struct Apdu {
  int slot;
  std::string command, response, status;
};

std::vector<Apdu> TraceApdus(const std::string& trace) {
  std::vector<Apdu> out;
  std::istringstream in(trace);
  for (std::string kind; in >> kind;) {
    if (kind != "A") {
      std::string rest;
      std::getline(in, rest);
      continue;
    }
    Apdu a;
    in >> a.slot >> a.command >> a.response >> a.status;
    out.push_back(a);
  }
  return out;
}

// The sale's exchanges with the card are exactly the sum of the card
// library's golden traces of its steps: no redundant round trip.
void ExpectGoldenExchanges(const std::vector<Apdu>& apdus) {
  std::vector<std::string> expected, seen;
  for (const auto& s : Sale()) expected.insert(expected.end(), s.cardExchanges.begin(), s.cardExchanges.end());
  for (const auto& a : apdus) {
    std::string line = "[" + std::to_string(a.slot) + "]";
    for (size_t i = 0; i < 10 && i + 1 < a.command.size(); i += 2) line += " " + a.command.substr(i, 2);
    seen.push_back(line);
  }
  EXPECT_EQ(seen, expected);
}

// The QELN route writes nothing to the card; the card PIN is verified, and
// its command is kept without its data.
void ExpectCardUntouched(const std::vector<Apdu>& apdus) {
  int verifies = 0;
  for (const auto& a : apdus) {
    const std::string ins = a.command.substr(2, 2);
    EXPECT_TRUE(ins != "DC" && ins != "D6" && ins != "E2") << "write " << a.command;
    if (a.slot == 1 && a.command.rfind("0020", 0) == 0 && a.command.size() == 10 && a.status == "9000") ++verifies;
  }
  EXPECT_EQ(verifies, 2);  // one card read each for GetCardInfo and the person
}

std::string Sm3Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sm3(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02X", digest[i]);
    hex += two;
  }
  return hex;
}

// Every file the road left holds neither the PIN, as digits or as their
// ASCII codes, nor its digest.
void ExpectNoPinLeftBehind(const fs::path& dir, const std::string& pin) {
  std::string upper = Sm3Hex(pin + "QK47TR02WM"), lower = upper;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string ascii;
  for (char c : pin) ascii += "3" + std::string(1, c);
  const std::regex digits("(^|[^0-9A-Fa-f])" + pin + "([^0-9A-Fa-f]|$)");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    ++files;
    const std::string text = ReadText(entry.path());
    EXPECT_EQ(text.find(upper), std::string::npos) << entry.path();
    EXPECT_EQ(text.find(lower), std::string::npos) << entry.path();
    EXPECT_EQ(text.find(ascii), std::string::npos) << entry.path();
    EXPECT_FALSE(std::regex_search(text, digits)) << entry.path();
  }
  EXPECT_GT(files, 5);
}

// The receipt of the sale: its trade number and amount, the drug line under
// its fee category, and the account payment and the balance the trade left.
void ExpectSaleReceipt(const RoadWorld& world) {
  const std::string text = world.receiptText();
  EXPECT_NE(text.find("QE00000000000000000001"), std::string::npos) << text;
  EXPECT_NE(text.find("贰拾肆元陆角玖分"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("西药费 +24\\.69"))) << text;
  // Cash, fund, account payment, balance after the trade.
  EXPECT_TRUE(std::regex_search(text, std::regex("0\\.00 +0\\.00 +24\\.69 +75\\.31"))) << text;
  // The drug line: its unit price to four places, its amount as money.
  EXPECT_TRUE(std::regex_search(text, std::regex("2/盒 +12\\.3456 +24\\.69 "))) << text;
  // The print request's organisation type, under its own caption.
  EXPECT_TRUE(std::regex_search(text, std::regex("机构类型： +定点零售药店 "))) << text;
}

TEST(RoadKit, SaleWithThePinTypedOnThePad) {
  Options options;
  options.dialogs = kSaleDialogs;
  RoadWorld world(options);
  const auto answers = world.Run(SaleSteps());
  EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
  ExpectSaleAnswers(answers);
  ExpectSaleServiceCalls(world);
  // Old-generation PSAM: no online authorisation, no card-side service call.
  EXPECT_TRUE(world.CardServiceCalls().empty());
  // The pad showed the account part and was asked once for six digits.
  const std::string pad = world.padTrace();
  EXPECT_NE(pad.find("HD_DisPlayStr 0 0 [\xbd\xf0\xb6\xee:24.69]"), std::string::npos) << pad;  // 金额:24.69
  EXPECT_NE(pad.find("HD_GetPassword 0 30 6\n"), std::string::npos) << pad;
  // The PIN fields of the dialogs showed masks only.
  EXPECT_NE(world.dialogTranscript().find("shown=******"), std::string::npos);
  const auto apdus = TraceApdus(ReadText(world.cardTrace()));
  ExpectGoldenExchanges(apdus);
  ExpectCardUntouched(apdus);
  EXPECT_EQ(ReadText(world.receiptPdf()).rfind("%PDF", 0), 0u) << "no receipt printed";
  ExpectSaleReceipt(world);
  // The call log has the sale's lines.
  const std::string log = ReadText(world.callLog());
  EXPECT_NE(log.find("分解结束，耗时："), std::string::npos);
  ExpectNoPinLeftBehind(world.dir(), "123456");
}

// A step his-console cannot run ends the session, but not before Close has
// closed the reader that Open opened.
TEST(RoadKit, AStepThatCannotRunClosesTheDevicesFirst) {
  RoadWorld world(Options{});
  const auto answers = world.Run({{"Open"}, {"GetCardInfo", "extra"}, {"GetCardInfo"}});
  EXPECT_EQ(world.consoleStatus(), 2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].ms, -1);  // never answered: the Close that followed is his-console's own
  EXPECT_NE(answers[1].document.find(R"(<state success="true"/>)"), std::string::npos) << answers[1].document;
  const std::string log = ReadText(world.callLog());
  EXPECT_EQ(log.find("GetCardInfo开始"), std::string::npos) << log;
  EXPECT_NE(log.find("CloseDev结束"), std::string::npos) << log;
  // The reader kit writes the card's files at each close of the reader.
  EXPECT_NE(ReadText(world.cardTrace()).find("card\n"), std::string::npos);
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(entry.path(), dir).string() + " " +
                    std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
  std::sort(names.begin(), names.end());
  return names;
}

// An installation as `cmake --install` lays it into a fresh folder, the
// stand-in kits copied beside it (scripts/lay-run-folder, which refuses an
// installation holding anything but the deliverables and their layout
// files), and a sale from it that writes nothing into the component folder.
// Nor does the laying write into the build (which may be read-only or shared).
TEST(RoadInstall, ASaleFromAFreshInstallation) {
  platform::testing::TempWorld install;
  const fs::path component = install.dir() / "component";
  const auto started = fs::file_time_type::clock::now();
  const auto laid = platform::StartProgram(std::string(TUVAK_SOURCE_DIR) + "/scripts/lay-run-folder",
                                           {TUVAK_BINARY_DIR, component.string()}, true);
  ASSERT_TRUE(laid.started);
  ASSERT_EQ(laid.exitCode, 0);
  for (const auto& entry : fs::directory_iterator(TUVAK_BINARY_DIR))
    if (entry.path().filename().string().rfind("install_manifest", 0) == 0) {
      EXPECT_LT(entry.last_write_time(), started) << entry.path();
    }
  const auto before = FilesIn(component);
  Options options;
  options.dialogs = kSaleDialogs;
  options.component = component;
  RoadWorld world(options);
  const auto answers = world.Run(SaleSteps());
  EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
  ExpectSaleAnswers(answers);
  EXPECT_EQ(FilesIn(component), before);
}

// An installation in the layout that takes updates (InstallDir/<version>/)
// registers its component with its own tuvak-reg, as regsvr32 does on
// Windows; a HIS that creates the object by the ProgID alone opens on it.
TEST(RoadInstall, AnInstallationRegistersItsComponentWithItsOwnTool) {
  platform::testing::TempWorld install;
  const fs::path component = install.dir() / "tuvak" / "1.00.0100";
  ASSERT_EQ(platform::testing::RunProgram(
                {std::string(TUVAK_SOURCE_DIR) + "/scripts/lay-run-folder", TUVAK_BINARY_DIR, component.string()}),
            0);
  Options options;
  options.component = component;
  RoadWorld world(options);
  const auto registered = platform::testing::RunProgramCaught(
      {(component / "tuvak-reg").string(), "register", (component / "libTuvakRx.so").string()});
  ASSERT_EQ(registered.status, 0) << registered.err;
  namespace reg = platform::registry;
  const auto clsid = reg::GetValue(reg::Hive::ClassesRoot, "TuvakRx.Pharmecy\\CLSID", "");
  ASSERT_TRUE(clsid);
  const auto server = reg::GetValue(reg::Hive::ClassesRoot, "CLSID\\" + clsid->Text() + "\\InprocServer32", "");
  ASSERT_TRUE(server);
  EXPECT_EQ(fs::path(server->Text()), component / "libTuvakRx.so");

  // Created through the ProgID alone, the component is unloaded when
  // his-console ends.
  platform::testing::NoLeakCheck noLeakCheck;
  RoadWorld::Console his(world, false);
  for (const char* method : {"Open", "Close"}) {
    const std::optional<Answer> answer = his.Step({method});
    ASSERT_TRUE(answer && answer->ms >= 0) << method;
    EXPECT_NE(answer->document.find(R"(<state success="true")"), std::string::npos) << method << ":\n"
                                                                                   << answer->document;
  }
  his.Finish();
  EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
}

// lay-run-folder empties its target first: it refuses, and leaves as it is,
// a target it did not lay (a file, someone's folder, an installation made
// by hand, a link), and lays anew an empty folder or one it laid before.
TEST(RoadInstall, LayRunFolderRefusesATargetItDidNotLay) {
  platform::testing::TempWorld world;
  auto lay = [](const fs::path& target) {
    return platform::testing::RunProgramCaught(
        {std::string(TUVAK_SOURCE_DIR) + "/scripts/lay-run-folder", TUVAK_BINARY_DIR, target.string()});
  };
  const fs::path file = world.dir() / "notes.txt";
  std::ofstream(file) << "my notes\n";
  const fs::path work = world.dir() / "work";
  fs::create_directories(work / "src");
  std::ofstream(work / "src/main.cpp") << "int main() {}\n";
  const fs::path handInstalled = world.dir() / "opt-tuvak";
  fs::create_directories(handInstalled);
  std::ofstream(handInstalled / "libTuvakRx.so") << "installed by hand";
  const fs::path link = world.dir() / "link";
  fs::create_directory_symlink(work, link);
  for (const fs::path& target : {file, work, handInstalled, link}) {
    const auto r = lay(target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_NE(r.err.find("refused, nothing changed"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadText(file), "my notes\n");
  EXPECT_EQ(ReadText(work / "src/main.cpp"), "int main() {}\n");
  EXPECT_EQ(ReadText(handInstalled / "libTuvakRx.so"), "installed by hand");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::directory_iterator(handInstalled)->path().filename(), "libTuvakRx.so");

  // An empty folder is laid; laid again, the earlier laying goes first.
  const fs::path empty = world.dir() / "empty";
  fs::create_directories(empty);
  ASSERT_EQ(lay(empty).status, 0);
  EXPECT_TRUE(fs::exists(empty / "libTuvakRx.so"));
  std::ofstream(empty / "left-over.txt") << "from a run";
  const auto again = lay(empty);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::exists(empty / "libTuvakRx.so"));
  EXPECT_FALSE(fs::exists(empty / "left-over.txt"));
}

// The service checks the digest of what was typed: a PIN it refuses ("2")
// leaves a direct purchase without the account, and the correction says so.
TEST(RoadKit, ARefusedPinLeavesADirectPurchaseWithoutTheAccount) {
  Options options;
  options.padScript = {"pin=222222"};
  options.dialogs = {"keys 123456 ok", "keys 123456 ok", "wait", "msgbox ok"};
  RoadWorld world(options);
  const auto answers = world.Run(
      {{"Open"}, {"GetCardInfo"}, {"GetPersonInfo_Drugstore", "@person-query.xml"}, {"Divide_Drugstore", "@divide-info.xml"}});
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_NE(answers[3].document.find("由于密码验证未通过导致无法使用个人账户"), std::string::npos) << answers[3].document;
  std::map<std::string, std::string> seen;
  for (const auto& c : world.IceCalls()) {
    if (c.operation == "MZGeneralDeal") seen["check"] = c.arguments.at("verifypasswordflag");
    if (c.operation == "RecorrectDivideResult") seen["correction"] = c.arguments.at("verifyFlag");
  }
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"check", "2"}, {"correction", "2"}}));
  EXPECT_NE(world.dialogTranscript().find("msgbox"), std::string::npos) << world.dialogTranscript();
  ExpectNoPinLeftBehind(world.dir(), "222222");
}

// A new-generation PSAM is authorised online at Open, which then leaves the
// pad closed: the account PIN comes from the touch keypad.
TEST(RoadKit, SaleWithANewGenerationPsamAndTheTouchKeypad) {
  Options options;
  options.newGenerationPsam = true;
  options.pharmecy = {{"ZEBUseSoftKB", "1"}};
  options.dialogs = {"keys 123456 ok", "keys 123456 ok", "keys 123456 ok"};
  RoadWorld world(options);
  const auto answers = world.Run(SaleSteps());
  EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
  ExpectSaleAnswers(answers);
  // No PSAM check with the QELN service: the card side authorised it.
  ExpectSaleServiceCalls(world, false);
  EXPECT_EQ(Operations(world.CardServiceCalls()),
            (std::vector<std::string>{"ice_isA", "MZGeneralDeal", "ice_isA", "MZGeneralDeal"}));
  EXPECT_EQ(world.padTrace().find("HD_Open"), std::string::npos) << world.padTrace();
  ExpectNoPinLeftBehind(world.dir(), "123456");
}

struct OpenCase {
  const char* name;
  bool newPsam;
  std::string iceScenario;
  std::vector<std::string> padScript;
  std::vector<std::string> dialogs;
  std::vector<std::string> answers;     // a text each answer holds, in turn
  std::vector<std::string> iceCalls;    // the QELN service's calls
  std::vector<std::string> cardCalls;   // the card-side services' calls
  bool padOpened;
  std::string dialogHolds = "";  // what the dialogs showed, when anything
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const std::string kOk = R"(<state success="true"/>)";
const std::string kOpenFirst = "请先成功执行OPEN操作！";

class RoadOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(RoadOpen, OpenAndClose) {
  const OpenCase& c = GetParam();
  Options options;
  options.newGenerationPsam = c.newPsam;
  options.iceScenario = c.iceScenario;
  options.padScript = c.padScript;
  options.dialogs = c.dialogs;
  RoadWorld world(options);
  const auto answers = world.Run({{"Open"}, {"Open"}, {"Close"}, {"Close"}});
  ASSERT_EQ(answers.size(), c.answers.size());
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_NE(answers[i].document.find(c.answers[i]), std::string::npos)
        << answers[i].method << " " << i << ":\n" << answers[i].document;
  EXPECT_EQ(Operations(world.IceCalls()), c.iceCalls);
  EXPECT_EQ(Operations(world.CardServiceCalls()), c.cardCalls);
  EXPECT_EQ(world.padTrace().find("HD_Open AUTO") != std::string::npos, c.padOpened) << world.padTrace();
  EXPECT_NE(world.dialogTranscript().find(c.dialogHolds), std::string::npos) << world.dialogTranscript();
  // Whatever the path, the reader is closed once.
  const std::string trace = ReadText(world.cardTrace());
  EXPECT_NE(trace.find("card\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Road, RoadOpen,
    ::testing::Values(
        OpenCase{"OldPsamTwiceOpenTwiceClose", false, "", {}, {},
                 {kOk, "不允许重复打开设备！", kOk, kOpenFirst}, {"GetPosState"}, {}, true},
        OpenCase{"NewPsamAuthorisedOnline", true, "", {}, {},
                 {kOk, "不允许重复打开设备！", kOk, kOpenFirst}, {},
                 {"ice_isA", "MZGeneralDeal", "ice_isA", "MZGeneralDeal"}, false},
        OpenCase{"PsamOfAnotherTerminal", false, "GetPosState refuse 0", {}, {},
                 {"终端机编号不符，该设备不能使用。", "终端机编号不符，该设备不能使用。", kOpenFirst, kOpenFirst},
                 {"GetPosState", "GetPosState"}, {}, false},
        OpenCase{"PsamCheckRefused", false, "GetPosState refuse 5", {}, {},
                 {"由于网络中断，无法验证PSAM卡有效性", "由于网络中断，无法验证PSAM卡有效性", kOpenFirst, kOpenFirst},
                 {"GetPosState", "GetPosState"}, {}, false},
        OpenCase{"PsamCheckUnanswered", false, "GetPosState drop", {}, {},
                 {"无法验证PSAM卡有效性，请操作员注意禁止使用挂失PSAM卡结算", "不允许重复打开设备！", kOk, kOpenFirst},
                 {"GetPosState"}, {}, true},
        OpenCase{"PinPadFails", false, "", {"open=-8"}, {"msgbox ok"},
                 {kOk, "不允许重复打开设备！", kOk, kOpenFirst}, {"GetPosState"}, {}, true, "密码键盘打开失败"}),
    [](const auto& info) { return std::string(info.param.name); });

// The files of the reader kits in `folder` that process `pid` has mapped.
std::vector<std::string> KitsMappedBy(pid_t pid, const fs::path& folder) {
  std::vector<std::string> kits;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t at = line.find(folder.string() + "/");
    if (at != std::string::npos && line.find("Reader.so", at) != std::string::npos &&
        std::find(kits.begin(), kits.end(), line.substr(at)) == kits.end())
      kits.push_back(line.substr(at));
  }
  return kits;
}

// A HIS of root's has loaded its component from a folder of root's (and,
// with an Open and its Close, a reader kit); then its reader kits become
// another user's to change (writable by everyone, or given to that user).
// Open loads no kit, neither by its path nor by its bare name (which the
// loader would look up in the component's folder first), whatever root
// found of them before, and fails the reader's open.
TEST(RoadInstall, AKitRefusedToAHisOfRootsIsLoadedByNoName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  platform::testing::TempWorld install;
  const fs::path component = install.dir() / "component";
  ASSERT_EQ(platform::testing::RunProgram(
                {std::string(TUVAK_SOURCE_DIR) + "/scripts/lay-run-folder", TUVAK_BINARY_DIR, component.string()}),
            0);
  std::vector<fs::path> kits;
  for (const auto& entry : fs::directory_iterator(component))
    if (entry.path().filename().string().find("Reader.so") != std::string::npos) kits.push_back(entry.path());
  ASSERT_FALSE(kits.empty());
  Options options;
  options.component = component;
  // Where the loader looks for a bare name first: the component's folder
  // (its $ORIGIN, which the sanitizers' dlopen, asking in the loader's
  // place, does not pass on).
  options.environment["LD_LIBRARY_PATH"] = component.string();
  RoadWorld world(options);
  const auto everyones = [](const fs::path& kit) { fs::permissions(kit, fs::perms(0666)); };
  const struct {
    const char* what;
    std::function<void(const fs::path& kit)> change;
    bool openedBefore;  // an Open, and its Close, before the change
  } cases[] = {
      {"the kits writable by everyone", everyones, false},
      {"the kits another user's",
       [](const fs::path& kit) {
         fs::permissions(kit, fs::perms(0644));
         ASSERT_EQ(lchown(kit.c_str(), 65534, 65534), 0);
       },
       false},
      {"the kits writable by everyone after an Open that loaded one", everyones, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& kit : kits) {
      fs::permissions(kit, fs::perms(0644));
      ASSERT_EQ(lchown(kit.c_str(), 0, 0), 0);
    }
    RoadWorld::Console his(world);
    // Answered: the component is loaded.
    const std::optional<Answer> before = his.Step({"Close"});
    ASSERT_TRUE(before && before->ms >= 0);
    if (c.openedBefore) {
      const std::optional<Answer> opened = his.Step({"Open"});
      ASSERT_TRUE(opened && opened->document.find(R"(<state success="true")") != std::string::npos);
      ASSERT_TRUE(his.Step({"Close"}));
      ASSERT_EQ(KitsMappedBy(his.pid(), component), std::vector<std::string>());
    }
    for (const fs::path& kit : kits) ASSERT_NO_FATAL_FAILURE(c.change(kit));
    const std::optional<Answer> open = his.Step({"Open"});
    ASSERT_TRUE(open && open->ms >= 0);
    EXPECT_EQ(open->document.find(R"(<state success="true")"), std::string::npos) << open->document;
    EXPECT_EQ(KitsMappedBy(his.pid(), component), std::vector<std::string>());
    his.Finish();
  }
}

// Why PC/SC cannot be used here, or "" when the virtual reader is there.
TEST(RoadPcsc, SaleThroughPcscdAndTheVirtualReader) {
  const std::string why = sim::PcscUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  sim::CardSimulator simulator;
  sim::VpcdBridge bridge(simulator);
  std::string error;
  ASSERT_TRUE(bridge.Start(3000, &error)) << error;
  ASSERT_TRUE(sim::WaitForVirtualCards()) << "pcscd did not see the simulated cards";
  Options options;
  options.reader = Reader::Pcsc;
  options.dialogs = kSaleDialogs;
  RoadWorld world(options);
  const auto answers = world.Run(SaleSteps());
  EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
  ExpectSaleAnswers(answers);
  ExpectSaleServiceCalls(world);
  bridge.Stop();
  std::vector<Apdu> apdus;
  for (const auto& e : simulator.recording()) {
    std::string command;
    char two[3];
    for (auto b : e.command) {
      std::snprintf(two, sizeof two, "%02X", b);
      command += two;
    }
    std::snprintf(two, sizeof two, "%02X", e.sw >> 8);
    std::string status = two;
    std::snprintf(two, sizeof two, "%02X", e.sw & 0xFF);
    apdus.push_back({e.slot, command, "", status + two});
  }
  ExpectGoldenExchanges(apdus);
  ExpectCardUntouched(apdus);
  // The kit was never loaded: the reader probe found no maker's reader.
  EXPECT_FALSE(fs::exists(world.cardTrace()));
  ExpectNoPinLeftBehind(world.dir(), "123456");
}

}  // namespace
}  // namespace road
