#include "engine/error_report/client_error_report.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/error_report/error_file_aside.h"
#include "engine/error_report/error_file_moments.h"
#include "support/call_log.h"
#include "support/switched_log.h"
#include "support/text_convert.h"
#include "platform/codepage.h"
#include "platform/file_replace.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/testing/comma_locale.h"
#include "platform/testing/many_names.h"
#include "platform/testing/memory_bounds.h"
#include "platform/testing/other_users.h"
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

// The component messages of the records the service received, in order.
std::vector<std::string> Received(const StandinServer& server) {
  std::vector<std::string> messages;
  for (const auto& r : const_cast<StandinServer&>(server).recorder().Records())
    if (r.operation == "RecordClientErrorInfo") messages.push_back(r.arguments.at("ComErrMsg"));
  return messages;
}

std::filesystem::path DamagedPath(const std::filesystem::path& folder) {
  return folder / (std::string(kLocalErrorLogName) + kDamagedSuffix);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits at most 20 s until the service has answered `count` records.
bool AnsweredWithin(const StandinServer& server, int count) {
  for (int i = 0; i < 2000 && Count(server, "RecordClientErrorInfo") < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Count(server, "RecordClientErrorInfo") >= count;
}

// The command line and environment that run this program again for one
// test, with one more setting: made whole before a fork, after which the
// child may only make system calls until it has replaced itself.
class RunAgain {
 public:
  RunAgain(const std::string& test, const std::string& variable, const std::string& value)
      : filter_("--gtest_filter=" + test) {
    for (char** e = environ; *e; ++e) environment_.emplace_back(*e);
    environment_.push_back(variable + "=" + value);
    argv_ = {self_.data(), filter_.data(), nullptr};
    for (auto& e : environment_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  // This test again.
  RunAgain(const std::string& variable, const std::string& value) : RunAgain(CurrentTest(), variable, value) {}
  RunAgain(const RunAgain&) = delete;
  RunAgain& operator=(const RunAgain&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  static std::string CurrentTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
  }
  std::string self_ = "/proc/self/exe";
  std::string filter_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Starts this test again in a process of its own, with `variable` set to
// `value`: that run does the second process's part. Its id, or -1.
pid_t StartThisTestAgain(const std::string& variable, const std::string& value) {
  const RunAgain run(variable, value);
  pid_t pid = -1;
  if (::posix_spawn(&pid, run.argv()[0], nullptr, nullptr, run.argv(), run.envp()) != 0) return -1;
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The lines of the call log that contain `text` (narrow, as the component writes it).
std::vector<std::string> CallLogLinesWith(const std::string& text) {
  std::istringstream log(ReadAll(CallLogPath()));
  const std::string wanted = platform::AnsiToUtf8(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);)
    if (line.find(wanted) != std::string::npos) lines.push_back(line);
  return lines;
}

// Runs `work` on a thread of its own and waits at most `limit` for it. When
// it has not ended by then, `release` must unblock it (the thread is joined
// either way) and the answer is false.
bool EndsWithin(std::chrono::seconds limit, const std::function<void()>& work, const std::function<void()>& release) {
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  std::thread worker([&] {
    work();
    done.set_value();
  });
  const bool inTime = ended.wait_for(limit) == std::future_status::ready;
  if (!inTime) release();
  worker.join();
  return inTime;
}

// Wakes whoever waits in open() on a FIFO, reader or writer: a reader then
// sees an end of file, a writer writes into the pipe's buffer, for this
// object keeps a reader end open until it goes (after the waiter is joined).
class FifoWaker {
 public:
  explicit FifoWaker(std::string path) : path_(std::move(path)) {}
  ~FifoWaker() {
    if (reader_ >= 0) ::close(reader_);
  }
  FifoWaker(const FifoWaker&) = delete;
  FifoWaker& operator=(const FifoWaker&) = delete;
  void operator()() {
    if (reader_ < 0) reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }

 private:
  std::string path_;
  int reader_ = -1;
};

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

// The HIS may run in a locale whose decimal point is a comma: a record
// written before keeps its time of day when it is read back.
TEST(ErrorLogLine, TheTimeReadsTheSameInACommaDecimalLocale) {
  platform::testing::TempWorld w;
  const std::string line = FormatLine(Record(L"x"));
  double back = 0;
  {
    platform::testing::CommaDecimalLocale comma(w.dir());
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale could be made";
    back = ParseLine(line).ErrTime;
  }
  EXPECT_DOUBLE_EQ(back, Record(L"x").ErrTime);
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
  // No file took the record: the call log keeps its fields, as the file would.
  const auto lines = CallLogLinesWith(FormatLine(Record(L"lost")));
  ASSERT_EQ(lines.size(), 1u) << log;
  EXPECT_NE(lines[0].find(" ERROR "), std::string::npos) << lines[0];
}

// Where the file system cannot rename without replacing (NFS, ecryptfs
// answer EINVAL), a missing data folder is made and the records are kept;
// a process killed between the link that gives a file its name and the
// removal of its other name leaves every later record taken.
TEST(AppendLocalErrorLog, WithoutARenameThatKeepsANameFreeRecordsAreKeptAndAKilledMakerCostsNoLaterRecord) {
  TempWorld world;
  const std::filesystem::path folder = world.dir() / "data/deeper";
  platform::SetNoReplaceRenameRefusedForTesting(true);
  const pid_t killed = ::fork();
  if (killed == 0) {
    platform::SetBetweenLinkAndUnlinkForTesting([] { ::_exit(7); });
    AppendLocalErrorLog(folder.string(), Record(L"cut short"));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 7);
  bool twoNames = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    twoNames |= ::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 2;
  }
  EXPECT_TRUE(twoNames);
  EXPECT_TRUE(AppendLocalErrorLog(folder.string(), Record(L"first")));
  EXPECT_TRUE(AppendLocalErrorLog(folder.string(), Record(L"second")));
  platform::SetNoReplaceRenameRefusedForTesting(false);
  const std::string text = ReadAll(folder / kLocalErrorLogName);
  EXPECT_NE(text.find(FormatLine(Record(L"first")) + "\r\n" + FormatLine(Record(L"second")) + "\r\n"),
            std::string::npos)
      << text;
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

// An append that stopped part-way (a crash, a power cut) leaves a line
// without its end. The next record starts a line of its own, so it is never
// glued to that piece and sent with its fields shifted; the piece is kept
// aside and never sent.
TEST(AppendLocalErrorLog, ARecordAfterAHalfLineStartsALineOfItsOwn) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::string folder = world.dir().string();
  const std::string first = FormatLine(Record(L"first"));
  const std::string second = FormatLine(Record(L"second"));
  const std::string half = second.substr(0, second.find("|IC1"));
  std::ofstream(world.dir() / kLocalErrorLogName, std::ios::binary) << first << "\r\n" << half;

  ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"third")));
  EXPECT_EQ(ReadAll(world.dir() / kLocalErrorLogName), first + "\r\n" + FormatLine(Record(L"third")) + "\r\n");
  EXPECT_EQ(ReadAll(DamagedPath(world.dir())), half + "\r\n");

  ResendLocalErrorLog(folder, qeln.get());
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "third"}));
  EXPECT_FALSE(std::filesystem::exists(world.dir() / kLocalErrorLogName));
}

// A last line without its end is a piece of a record even when it holds
// eight fields (here the error code 23 lost its last digit): never sent.
TEST(ResendLocalErrorLog, AnUnendedLastLineIsSetAsideNotSent) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  LCYB::ClientErrorInfo cut = Record(L"cut");
  cut.code = 23;
  const std::string piece = FormatLine(cut).substr(0, FormatLine(cut).size() - 1);
  std::ofstream(world.dir() / kLocalErrorLogName, std::ios::binary) << FormatLine(Record(L"first")) << "\r\n" << piece;

  ResendLocalErrorLog(world.dir().string(), qeln.get());
  EXPECT_EQ(Received(server), std::vector<std::string>{"first"});
  EXPECT_FALSE(std::filesystem::exists(world.dir() / kLocalErrorLogName));
  EXPECT_EQ(ReadAll(DamagedPath(world.dir())), piece + "\r\n");
}

// A record reported while a resend waits for the service is kept: the
// resend takes out only what it sent.
TEST(ResendLocalErrorLog, ARecordAppendedDuringAResendIsKept) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  server.scenario().Set("@2", Rule::Delay(1500));
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::string folder = world.dir().string();
  ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"first")));
  ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"second")));

  std::thread resend([&] { ResendLocalErrorLog(folder, qeln.get()); });
  // The first is answered, the second is on its way: the file was read.
  const bool sending = AnsweredWithin(server, 1);
  const bool appended = AppendLocalErrorLog(folder, Record(L"third"));
  const int answeredWhenAppended = Count(server, "RecordClientErrorInfo");
  resend.join();
  ASSERT_TRUE(sending);
  EXPECT_TRUE(appended);
  EXPECT_EQ(answeredWhenAppended, 1);  // the append did not wait for the service
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ReadAll(world.dir() / kLocalErrorLogName), FormatLine(Record(L"third")) + "\r\n");

  ResendLocalErrorLog(folder, qeln.get());
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_FALSE(std::filesystem::exists(world.dir() / kLocalErrorLogName));
}

// A service that takes a record but answers only after 6 s, beyond the
// bound, holds a resend no longer than the bound: kResendSendTime to start
// records and kResendAnswerWait for the answer. The records wait whole.
TEST(ResendLocalErrorLog, AnUnansweringServiceHoldsAResendNoLongerThanItsBound) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  server.scenario().Set("QELNDivide.RecordClientErrorInfo", Rule::Delay(6000));
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::string folder = world.dir().string();
  ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"first")));
  ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"second")));
  const std::string waiting = ReadAll(world.dir() / kLocalErrorLogName);

  const auto start = std::chrono::steady_clock::now();
  ResendLocalErrorLog(folder, qeln.get());
  EXPECT_LT(std::chrono::steady_clock::now() - start, kResendSendTime + kResendAnswerWait + std::chrono::seconds(1));
  EXPECT_EQ(ReadAll(world.dir() / kLocalErrorLogName), waiting);
}

// Two processes of the counter open at once: the second resend leaves the
// records to the first, without waiting for it, and each goes once.
TEST(ResendLocalErrorLog, TwoResendsAtOnceSendEachRecordOnce) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  server.scenario().Set("@2", Rule::Delay(2000));
  auto one = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  auto other = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::string folder = (world.dir() / "data").string();
  ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"first")));
  ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"second")));

  std::thread resend([&] { ResendLocalErrorLog(folder, one.get()); });
  const bool sending = AnsweredWithin(server, 1);
  ResendLocalErrorLog(folder, other.get());
  const int answeredWhenDone = Count(server, "RecordClientErrorInfo");
  resend.join();
  ASSERT_TRUE(sending);
  EXPECT_EQ(answeredWhenDone, 1);
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second"}));
  // Nothing is left but the file's lock.
  EXPECT_EQ(Names(folder), (std::vector<std::string>{std::string(kLocalErrorLogName) + kLockSuffix}));
}

// Resends over and over until the process `other` has ended: its exit
// status.
int ResendWhileRunning(pid_t other, const std::string& folder, services::QELNDivideClient* qeln) {
  for (;;) {
    ResendLocalErrorLog(folder, qeln);
    int raw = 0;
    if (::waitpid(other, &raw, WNOHANG) == other) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
}

// Set in the copy of this program that appends for the tests below: the
// folder it appends in.
constexpr char kAppenderVariable[] = "TUVAK_TEST_APPEND_IN";

// What that copy does: it reports the failures "p0" to "p<count - 1>", one
// at every `pause`, as a second HIS process would.
void AppendNumbered(const std::string& folder, int count, std::chrono::microseconds pause) {
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"p" + std::to_wstring(i))));
    std::this_thread::sleep_for(pause);
  }
}

// Their messages, sorted.
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> messages;
  for (int i = 0; i < count; ++i) messages.push_back("p" + std::to_string(i));
  std::sort(messages.begin(), messages.end());
  return messages;
}

// A second HIS process reports failures while this one resends over and
// over: every record reaches the service once, none is lost.
TEST(ResendLocalErrorLog, AnotherProcessAppendingLosesNoRecord) {
  constexpr int kRecords = 60;
  if (const char* folder = std::getenv(kAppenderVariable))
    return AppendNumbered(folder, kRecords, std::chrono::milliseconds(3));
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::string folder = world.dir().string();
  const pid_t appender = StartThisTestAgain(kAppenderVariable, folder);
  ASSERT_GT(appender, 0);
  const int status = ResendWhileRunning(appender, folder, qeln.get());
  ResendLocalErrorLog(folder, qeln.get());
  EXPECT_EQ(status, 0);
  std::vector<std::string> received = Received(server);
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, Numbered(kRecords));
  EXPECT_FALSE(std::filesystem::exists(world.dir() / kLocalErrorLogName));
  EXPECT_FALSE(std::filesystem::exists(DamagedPath(world.dir())));
}

// Set in the copy of this program that resends for the test below: the
// service's proxy; the folder follows after a "|".
constexpr char kResenderVariable[] = "TUVAK_TEST_RESEND_TO";

// The messages of the records waiting in the file at `path`, in order.
std::vector<std::string> Waiting(const std::filesystem::path& path) {
  std::istringstream file(ReadAll(path));
  std::vector<std::string> messages;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) messages.push_back(WStringToString(ParseLine(line).ComErrMsg));
  }
  return messages;
}

// The messages of `expected` (sorted) that neither reached the service nor
// still wait in the error file of the folder `data`.
std::vector<std::string> NeitherSentNorWaiting(const StandinServer& server, const std::filesystem::path& data,
                                               const std::vector<std::string>& expected) {
  std::vector<std::string> sentOrWaiting = Received(server);
  for (const std::string& message : Waiting(data / kLocalErrorLogName)) sentOrWaiting.push_back(message);
  std::sort(sentOrWaiting.begin(), sentOrWaiting.end());
  sentOrWaiting.erase(std::unique(sentOrWaiting.begin(), sentOrWaiting.end()), sentOrWaiting.end());
  std::vector<std::string> lost;
  std::set_difference(expected.begin(), expected.end(), sentOrWaiting.begin(), sentOrWaiting.end(),
                      std::back_inserter(lost));
  return lost;
}

// A process killed while its resend waits for the service holds nothing
// up, and a record the service took before goes no second time: the next
// resend sends again at most the one that was on its way. What a rewrite
// killed before its rename left is cleared.
TEST(ResendLocalErrorLog, AResendKilledAfterSomeAcceptancesSendsAtMostOneAgain) {
  if (const char* value = std::getenv(kResenderVariable)) {
    const std::string text = value;
    auto qeln = MakeClient<services::QELNDivideClient>(text.substr(0, text.find('|')));
    ResendLocalErrorLog(text.substr(text.find('|') + 1), qeln.get());
    return;
  }
  constexpr int kDelayMs = 2000;
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  // The fourth record stays on its way until the resend is killed.
  server.scenario().Set("@4", Rule::Delay(kDelayMs));
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::filesystem::path data = world.dir() / "data";
  const std::string folder = data.string();
  for (const wchar_t* message : {L"r1", L"r2", L"r3", L"r4", L"r5"})
    ASSERT_TRUE(AppendLocalErrorLog(folder, Record(message)));

  const pid_t resender = StartThisTestAgain(kResenderVariable, server.ProxyText(standins::kQELNDivide) + "|" + folder);
  ASSERT_GT(resender, 0);
  const bool sending = AnsweredWithin(server, 3);
  ::kill(resender, SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_EQ(ExitStatus(resender), 128 + SIGKILL);
  ASSERT_TRUE(sending);
  // What a rewrite killed before its rename leaves.
  std::ofstream(data / (std::string(kLocalErrorLogName) + ".tmpAb12Cd"), std::ios::binary) << "r1|cut";

  ASSERT_TRUE(AppendLocalErrorLog(folder, Record(L"r6")));
  ResendLocalErrorLog(folder, qeln.get());
  // The killed one's last request is answered, and counted, when its delay ends.
  std::this_thread::sleep_until(killed + std::chrono::milliseconds(kDelayMs + 1000));
  std::vector<std::string> received = Received(server);
  std::size_t again = 0;
  for (const char* message : {"r1", "r2", "r3", "r4", "r5", "r6"}) {
    const auto times = static_cast<std::size_t>(std::count(received.begin(), received.end(), message));
    EXPECT_GE(times, 1u) << message;
    if (times > 1) again += times - 1;
  }
  EXPECT_LE(again, 1u) << ::testing::PrintToString(received);
  EXPECT_EQ(Names(data), (std::vector<std::string>{std::string(kLocalErrorLogName) + kLockSuffix}));
}

// The lock file beside the error file cannot be used, or is removed again
// and again while it is in use, while a second HIS process reports
// failures as fast as it can and this one resends over and over: every
// record is sent or still waits.
TEST(ResendLocalErrorLog, AnUnusableOrRemovedLockFileLosesNoRecord) {
  constexpr int kRecords = 600;
  if (const char* folder = std::getenv(kAppenderVariable))
    return AppendNumbered(folder, kRecords, std::chrono::microseconds(500));
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& lock)> make;  // what stands at the lock file's name
    bool removed;                                    // removed over and over while the processes run
  };
  const std::vector<Case> cases = {
      {"link", [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "elsewhere", lock); }, false},
      {"FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, false},
      {"folder", [](const fs::path& lock) { fs::create_directory(lock); }, false},
      {"removed while in use", nullptr, true},
  };
  const std::vector<std::string> expected = Numbered(kRecords);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    InitLog();
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const fs::path data = world.dir() / "data";
    fs::create_directories(data);
    const fs::path lock = data / (std::string(kLocalErrorLogName) + kLockSuffix);
    if (c.make) c.make(lock);
    // The connection to the service is made before the race begins.
    LCYBQELN::ClientErrorInfo warm = LCYBQELN::ClientErrorInfo();
    warm.ComErrMsg = L"warm";
    std::wstring reply;
    ASSERT_EQ(qeln->RecordClientErrorInfo(warm, reply), 0);

    std::atomic<bool> running{true};
    std::thread remover;
    if (c.removed)
      remover = std::thread([&] {
        while (running) {
          ::unlink(lock.c_str());
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    const pid_t appender = StartThisTestAgain(kAppenderVariable, data.string());
    ASSERT_GT(appender, 0);
    const int status = ResendWhileRunning(appender, data.string(), qeln.get());
    running = false;
    if (remover.joinable()) remover.join();
    EXPECT_EQ(status, 0);

    const std::vector<std::string> lost = NeitherSentNorWaiting(server, data, expected);
    EXPECT_EQ(lost.size(), 0u) << lost.size() << " lost, such as " << (lost.empty() ? "" : lost.front());
    EXPECT_FALSE(fs::exists(DamagedPath(data)));
  }
}

// Set in the copy of this program that appends as an earlier release did:
// the folder it appends in.
constexpr char kEarlierAppenderVariable[] = "TUVAK_TEST_APPEND_AS_EARLIER_IN";

// What that copy does: it reports the failures "e0" to "e<count - 1>" as an
// earlier release's process did, each under an flock of the data folder
// held from before it opens the file until the record is written, and
// slowly, as on a busy disk.
void AppendNumberedAsEarlierRelease(const std::string& folder, int count) {
  const std::string path = folder + "/" + kLocalErrorLogName;
  for (int i = 0; i < count; ++i) {
    const platform::FolderLock changing(folder, std::chrono::seconds(2));
    ASSERT_TRUE(changing) << std::strerror(changing.error());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string line = FormatLine(Record(L"e" + std::to_wstring(i))) + "\r\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    ASSERT_TRUE(written);
  }
}

// A process of an earlier release appends beside this release's appender
// while this one resends over and over: every record of both is sent or
// still waits, and nothing is set aside as cut.
TEST(ResendLocalErrorLog, AnEarlierReleasesAppenderLosesNoRecord) {
  constexpr int kRecords = 300;
  if (const char* folder = std::getenv(kEarlierAppenderVariable))
    return AppendNumberedAsEarlierRelease(folder, kRecords);
  if (const char* folder = std::getenv(kAppenderVariable))
    return AppendNumbered(folder, kRecords, std::chrono::microseconds(500));
  namespace fs = std::filesystem;
  TempWorld world;
  InitLog();
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const fs::path data = world.dir() / "data";
  fs::create_directories(data);
  const pid_t earlier = StartThisTestAgain(kEarlierAppenderVariable, data.string());
  ASSERT_GT(earlier, 0);
  const pid_t appender = StartThisTestAgain(kAppenderVariable, data.string());
  ASSERT_GT(appender, 0);
  EXPECT_EQ(ResendWhileRunning(earlier, data.string(), qeln.get()), 0);
  EXPECT_EQ(ResendWhileRunning(appender, data.string(), qeln.get()), 0);
  // What a resend found appended or put back while it ended waits for the next.
  ResendLocalErrorLog(data.string(), qeln.get());

  std::vector<std::string> expected = Numbered(kRecords);
  for (int i = 0; i < kRecords; ++i) expected.push_back("e" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  const std::vector<std::string> lost = NeitherSentNorWaiting(server, data, expected);
  EXPECT_EQ(lost.size(), 0u) << lost.size() << " lost, such as " << (lost.empty() ? "" : lost.front());
  EXPECT_FALSE(fs::exists(DamagedPath(data)));
}

// A line of more than a record's eight fields is two records, or a piece
// of one, run together: sent, its fields would go shifted, or the second
// record would not go at all. It is set aside and never sent.
TEST(ResendLocalErrorLog, ALineOfMoreThanEightFieldsIsSetAsideNotSent) {
  const std::string first = FormatLine(Record(L"first"));
  const std::string second = FormatLine(Record(L"second"));
  struct Case {
    const char* name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"nine fields", first + "|more"},
      {"two records run together", first + second},
      {"a cut record run into a whole one", first.substr(0, first.find("|IC1")) + second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const std::string after = FormatLine(Record(L"after"));
    std::ofstream(world.dir() / kLocalErrorLogName, std::ios::binary) << c.line << "\r\n" << after << "\r\n";

    ResendLocalErrorLog(world.dir().string(), qeln.get());
    EXPECT_EQ(Received(server), std::vector<std::string>{"after"});
    EXPECT_FALSE(std::filesystem::exists(world.dir() / kLocalErrorLogName));
    EXPECT_EQ(ReadAll(DamagedPath(world.dir())), c.line + "\r\n");
  }
}

// The highest memory use of this process so far, in KiB.
long PeakMemoryKiB() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A piece of 40 MB without a line end at the end of the file (what a
// foreign writer may leave) is set aside by the next append in one pass
// over it, in little memory, while every other process's append waits.
TEST(AppendLocalErrorLog, AfterALongCutLastLineTakesLinearTimeAndLittleMemory) {
  constexpr std::size_t kPieceBytes = 40u << 20;
  TempWorld world;
  const std::filesystem::path path = world.dir() / kLocalErrorLogName;
  const std::string first = FormatLine(Record(L"first"));
  {
    std::ofstream file(path, std::ios::binary);
    file << first << "\r\n";
    const std::string block(1u << 20, 'x');
    for (std::size_t written = 0; written < kPieceBytes; written += block.size()) file << block;
  }
  const long memoryBefore = PeakMemoryKiB();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(AppendLocalErrorLog(world.dir().string(), Record(L"next")));
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(tookMs, 2000);
  EXPECT_LT(PeakMemoryKiB() - memoryBefore, 16 * 1024);  // KiB

  EXPECT_EQ(ReadAll(path), first + "\r\n" + FormatLine(Record(L"next")) + "\r\n");
  EXPECT_EQ(std::filesystem::file_size(DamagedPath(world.dir())), kPieceBytes + 2);
  const std::string aside = ReadAll(DamagedPath(world.dir()));
  EXPECT_EQ(aside.find_first_not_of('x'), kPieceBytes);
  EXPECT_EQ(aside.substr(kPieceBytes), "\r\n");
}

// Something other than a regular file under the file's name is neither
// read, nor written through, nor removed, and never holds up the caller.
TEST(ResendLocalErrorLog, OnlyARegularFileIsTaken) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    fs::file_type type;
    std::function<void(const fs::path& path, const fs::path& elsewhere)> make;
  };
  const std::string record = FormatLine(Record(L"elsewhere")) + "\r\n";
  const std::vector<Case> cases = {
      {"FIFO", fs::file_type::fifo, [](const fs::path& path, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"link", fs::file_type::symlink,
       [&](const fs::path& path, const fs::path& elsewhere) {
         std::ofstream(elsewhere, std::ios::binary) << record;
         fs::create_symlink(elsewhere, path);
       }},
      {"folder", fs::file_type::directory, [](const fs::path& path, const fs::path&) { fs::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    InitLog();
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const fs::path path = world.dir() / kLocalErrorLogName;
    const fs::path elsewhere = world.dir() / "elsewhere.txt";
    c.make(path, elsewhere);
    FifoWaker wake(path.string());
    const auto release = [&] { wake(); };

    EXPECT_TRUE(EndsWithin(std::chrono::seconds(5), [&] { ResendLocalErrorLog(world.dir().string(), qeln.get()); },
                           release));
    EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 0);
    EXPECT_EQ(fs::symlink_status(path).type(), c.type);
    EXPECT_EQ(CallLogLinesWith(path.string()).size(), 1u) << ReadAll(CallLogPath());

    // A failed report does not go into it either; the call log keeps it.
    bool appended = true;
    EXPECT_TRUE(EndsWithin(std::chrono::seconds(5),
                           [&] { appended = AppendLocalErrorLog(world.dir().string(), Record(L"new")); }, release));
    EXPECT_FALSE(appended);
    EXPECT_EQ(fs::symlink_status(path).type(), c.type);
    if (c.type == fs::file_type::symlink) {
      EXPECT_EQ(ReadAll(elsewhere), record);
    }
    EXPECT_EQ(CallLogLinesWith(FormatLine(Record(L"new"))).size(), 1u) << ReadAll(CallLogPath());
  }
}

// The bytes this process has written so far with write(2) and its kin, to
// files, pipes and terminals (not what it sends on its sockets).
long long BytesWritten() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    long long value = 0;
    io >> value;
    if (key == "wchar:") return value;
  }
  return -1;
}

// A record of about 300 bytes, as failures with messages leave them.
std::string LongLine(int number) {
  LCYB::ClientErrorInfo info = Record(L"p" + std::to_wstring(number));
  info.CardErrorMsg = std::wstring(100, L'卡');
  return FormatLine(info);
}

// Writes `count` such records to the file in `folder`: its size.
std::uintmax_t WriteBacklog(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  std::ofstream file(folder / kLocalErrorLogName, std::ios::binary);
  for (int i = 0; i < count; ++i) file << LongLine(i) << "\r\n";
  file.close();
  return std::filesystem::file_size(folder / kLocalErrorLogName);
}

// A resend records each record as taken without rewriting the file: what
// it writes for a backlog stays in proportion to the backlog, at 300 as at
// 1,200 records, and never the square of it. Every record is sent or still
// waits, once.
TEST(ResendLocalErrorLog, TheWritesOfResendingABacklogAreLinearInItsSize) {
  for (const int count : {300, 1200}) {
    SCOPED_TRACE(count);
    TempWorld world;
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const std::filesystem::path folder = world.dir() / "data";
    const std::uintmax_t size = WriteBacklog(folder, count);

    const long long before = BytesWritten();
    ASSERT_GE(before, 0);
    ResendLocalErrorLog(folder.string(), qeln.get());
    const long long written = BytesWritten() - before;

    const std::vector<std::string> sent = Received(server);
    EXPECT_GT(sent.size(), 0u);
    EXPECT_LE(written, static_cast<long long>(2 * size)) << sent.size() << " of " << count << " sent";
    std::vector<std::string> all = sent;
    for (const std::string& message : Waiting(folder / kLocalErrorLogName)) all.push_back(message);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, Numbered(count));
  }
}

// Whether the file at `path` holds `count` bytes `byte` and then `rest`,
// read in small pieces.
bool HoldsBytesThen(const std::filesystem::path& path, char byte, std::uintmax_t count, const std::string& rest) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1u << 16);
  for (std::uintmax_t left = count; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, buffer.size()));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(n)) ||
        std::any_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n), [&](char c) { return c != byte; }))
      return false;
    left -= n;
  }
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return tail == rest;
}

// A piece of 40 MB that cannot be a record, cut off at the end of the file
// or a line of its own between records, is set aside by a resend in little
// memory and one pass over it, and the records around it are sent.
TEST(ResendLocalErrorLog, ALongPieceIsSetAsideInLittleMemoryAndLinearTime) {
  constexpr std::size_t kPieceBytes = 40u << 20;
  struct Case {
    const char* name;
    bool ended;  // a line with its end, and a record after it
  };
  for (const Case& c : {Case{"a cut last line", false}, Case{"a long line between records", true}}) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const std::filesystem::path path = world.dir() / kLocalErrorLogName;
    {
      std::ofstream file(path, std::ios::binary);
      file << FormatLine(Record(L"first")) << "\r\n";
      const std::string block(1u << 20, 'x');
      for (std::size_t written = 0; written < kPieceBytes; written += block.size()) file << block;
      if (c.ended) file << "\r\n" << FormatLine(Record(L"after")) << "\r\n";
    }
    const long memoryBefore = PeakMemoryKiB();
    const auto start = std::chrono::steady_clock::now();
    ResendLocalErrorLog(world.dir().string(), qeln.get());
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(PeakMemoryKiB() - memoryBefore, 16 * 1024);  // KiB
    EXPECT_LT(tookMs, 5000);

    EXPECT_EQ(Received(server), c.ended ? (std::vector<std::string>{"first", "after"}) : std::vector<std::string>{"first"});
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(HoldsBytesThen(DamagedPath(world.dir()), 'x', kPieceBytes, "\r\n"));
  }
}

// Lines of a record's eight fields that do not read as one: a time or a
// code that is not a number, a text that is not of the code page. Sent,
// each would arrive as a record nobody made. They are set aside, never
// sent; the record after them goes.
TEST(ResendLocalErrorLog, ALineOfEightFieldsThatDoNotReadAsARecordIsSetAsideNotSent) {
  const std::string good = FormatLine(Record(L"good"));
  // The record with its field `index` (0 to 7) replaced by `value`.
  const auto with = [&](std::size_t index, const std::string& value) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (std::size_t bar; (bar = good.find('|', begin)) != std::string::npos; begin = bar + 1)
      fields.push_back(good.substr(begin, bar - begin));
    fields.push_back(good.substr(begin));
    fields.at(index) = value;
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : "|") + field;
    return line;
  };
  struct Case {
    const char* name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a time of letters", with(3, "ErrTime")},
      {"a time with letters after its digits", with(3, "45000.25x")},
      {"a time with a sign", with(3, "-45000.25")},
      {"a time after every date", with(3, "99999999.00000000")},
      {"a time of two points", with(3, "45000.2.5")},
      {"a code of letters", with(7, "two")},
      {"a code with letters after its digits", with(7, "2x")},
      {"a code beyond an int", with(7, "99999999999")},
      {"a text that is not of the code page", with(0, "\x80\xff\x81")},
      {"a null character in a text", with(1, std::string("a\0b", 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    std::ofstream(world.dir() / kLocalErrorLogName, std::ios::binary) << c.line << "\r\n" << good << "\r\n";

    ResendLocalErrorLog(world.dir().string(), qeln.get());
    EXPECT_EQ(Received(server), std::vector<std::string>{"good"});
    EXPECT_FALSE(std::filesystem::exists(world.dir() / kLocalErrorLogName));
    EXPECT_EQ(ReadAll(DamagedPath(world.dir())), c.line + "\r\n");
  }
}

// Four megabytes of random bytes hold lines of eight fields: none is sent,
// all go aside, and the record after them goes.
TEST(ResendLocalErrorLog, RandomBytesAreNeverSent) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  std::string noise(4u << 20, '\0');
  std::mt19937 random(50);
  std::uniform_int_distribution<int> byte(0, 255);
  for (char& c : noise) c = static_cast<char>(byte(random));
  noise += "\r\n";
  const std::string good = FormatLine(Record(L"good"));
  std::ofstream(world.dir() / kLocalErrorLogName, std::ios::binary) << noise << good << "\r\n";

  // A slow machine may need more than one Open's time for all of it.
  for (int open = 0; open < 5 && std::filesystem::exists(world.dir() / kLocalErrorLogName); ++open)
    ResendLocalErrorLog(world.dir().string(), qeln.get());
  const std::vector<std::string> received = Received(server);
  EXPECT_EQ(received, std::vector<std::string>{"good"}) << received.size() << " records sent";
  EXPECT_FALSE(std::filesystem::exists(world.dir() / kLocalErrorLogName));
  EXPECT_TRUE(std::filesystem::exists(DamagedPath(world.dir())));
}

// Set in the copy of this program that appends as another user for the
// test below: the folder it appends in.
constexpr char kForeignAppenderVariable[] = "TUVAK_TEST_APPEND_AS_ANOTHER_USER_IN";
// The user and group it appends as.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// A user a test runs this program as: its user, its own group and the
// groups it is a member of besides.
struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

// Starts this test again as `user`, with `variable` set to `value`. Its id,
// or -1.
pid_t StartThisTestAs(const User& user, const std::string& variable, const std::string& value) {
  const RunAgain run(variable, value);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.gid) == 0 &&
        ::setuid(user.uid) == 0)
      ::execve(run.argv()[0], run.argv(), run.envp());
    ::_exit(127);
  }
  return child;
}

// Starts this test again as kOtherUser, with `variable` set to `value`.
// Its id, or -1.
pid_t StartThisTestAsAnotherUser(const std::string& variable, const std::string& value) {
  return StartThisTestAs(User{kOtherUser, kOtherGroup, {}}, variable, value);
}

// Makes the folder `folder` where missing, and lets every user pass through
// it and the folders above it.
bool MadePassable(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (std::filesystem::path at = folder; at != at.root_path(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0 || ::chmod(at.c_str(), (st.st_mode & 07777) | 0011) != 0) return false;
  }
  return true;
}

// Makes the folder `folder`, which another user may pass through to and
// write in, but not read: that user's processes cannot lock it.
bool MadeUnlockableByOthers(const std::filesystem::path& folder) {
  return MadePassable(folder) && ::chmod(folder.c_str(), 0733) == 0;
}

// A data folder that one process cannot lock (it may not read the folder)
// while another resends over and over: each of its appends succeeds, and
// no record it appended is lost to a resend's rewrite of the file.
TEST(ResendLocalErrorLog, AppendsOfAProcessThatCannotLockTheFolderAreNeverLost) {
  constexpr int kRecords = 600;
  if (const char* folder = std::getenv(kForeignAppenderVariable)) {
    // This process cannot lock the folder: its appends go without the lock.
    const platform::FolderLock tried(folder, std::chrono::milliseconds(0));
    ASSERT_FALSE(tried);
    ASSERT_EQ(tried.error(), EACCES);
    return AppendNumbered(folder, kRecords, std::chrono::microseconds(500));
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to append as another user";
  namespace fs = std::filesystem;
  TempWorld world;
  InitLog();
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const fs::path data = world.dir() / "data";
  ASSERT_TRUE(MadeUnlockableByOthers(data));

  const pid_t appender = StartThisTestAsAnotherUser(kForeignAppenderVariable, data.string());
  ASSERT_GT(appender, 0);
  const int status = ResendWhileRunning(appender, data.string(), qeln.get());
  EXPECT_EQ(status, 0);
  // What a resend found appended or put back while it ended waits for the next.
  ResendLocalErrorLog(data.string(), qeln.get());
  ResendLocalErrorLog(data.string(), qeln.get());

  std::vector<std::string> received = Received(server);
  std::sort(received.begin(), received.end());
  const std::size_t twice = received.size() - static_cast<std::size_t>(std::unique(received.begin(), received.end()) - received.begin());
  received.erase(std::unique(received.begin(), received.end()), received.end());
  const std::vector<std::string> expected = Numbered(kRecords);
  std::vector<std::string> lost;
  std::set_difference(expected.begin(), expected.end(), received.begin(), received.end(), std::back_inserter(lost));
  EXPECT_EQ(lost.size(), 0u) << lost.size() << " lost, such as " << (lost.empty() ? "" : lost.front());
  EXPECT_EQ(Names(data), (std::vector<std::string>{std::string(kLocalErrorLogName) + kLockSuffix}));
  std::cout << twice << " of " << kRecords << " records were sent twice\n";
}

// Set in the copy of this program that the full-disk test runs on a small
// disk of its own: the folder where that disk is mounted.
constexpr char kSmallDiskVariable[] = "TUVAK_TEST_SMALL_DISK";

// Runs this program again, for the test `filter` alone, in a private mount
// namespace with a 64 KiB tmpfs mounted on `folder`. The exit status of that
// run, or nothing (and `why`) when this machine gives no namespace or mount.
std::optional<int> RunOnSmallDisk(const std::string& folder, const std::string& filter, std::string& why) {
  const RunAgain run(filter, kSmallDiskVariable, folder);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    int step = 0;
    if (::unshare(CLONE_NEWNS) == 0 && ++step &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && ++step &&
        ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0 && ++step)
      ::execve(run.argv()[0], run.argv(), run.envp());
    const int failure[2] = {step, errno};
    if (::write(report[1], failure, sizeof failure) < 0) ::_exit(126);
    ::_exit(127);
  }
  ::close(report[1]);
  int failure[2] = {0, 0};
  const ssize_t got = child > 0 ? ::read(report[0], failure, sizeof failure) : 0;
  ::close(report[0]);
  if (child < 0) {
    why = std::string("fork: ") + std::strerror(errno);
    return std::nullopt;
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    static const char* const steps[] = {"a private mount namespace (unshare)", "making the mounts private",
                                        "mounting a tmpfs", "running the test again"};
    why = std::string(steps[failure[0]]) + ": " + std::strerror(failure[1]);
    if (failure[0] == 3) return 127;  // this program cannot run itself: a failure, not a skip
    return std::nullopt;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In the copy of the test that runs on the small disk, `disk` is set to its
// folder. Otherwise this call runs the test there and reports its outcome
// (or skips the test), and the caller returns.
void OnSmallDisk(const char*& disk) {
  disk = std::getenv(kSmallDiskVariable);
  if (disk) return;
  TempWorld world;
  const std::filesystem::path folder = world.dir() / "disk";
  std::filesystem::create_directories(folder);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string why;
  const std::optional<int> status =
      RunOnSmallDisk(folder.string(), test->test_suite_name() + std::string(".") + test->name(), why);
  if (!status) GTEST_SKIP() << "needs a tmpfs of its own in a private mount namespace (root): " << why;
  EXPECT_EQ(*status, 0) << why;
}

// Writes to the file at `path` until the disk takes nothing more.
void FillDisk(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const std::string byte(1, 'f');
  while (::write(fd, byte.data(), 1) > 0) {
  }
  ::close(fd);
}

// Writes a progress file beside the file of records in `folder` that tells
// nothing, but holds the room a progress needs on the disk.
void MakeRoomForProgress(const std::filesystem::path& folder) {
  std::ofstream(folder / (std::string(kLocalErrorLogName) + kSentSuffix), std::ios::binary) << std::string(79, ' ')
                                                                                               << '\n';
}

// 40 records the service does not take, behind one it takes, on a disk that
// cannot hold their rewrite: the file keeps every record, no temporary file
// is left, and the call log says why. Where even how far the resend got
// cannot be recorded, nothing is sent: the first record would go again at
// every Open. With room again the first goes once, and the rewrite keeps
// the 40 refused records only.
TEST(ResendLocalErrorLog, AFullDiskLeavesTheFileWhole) {
  namespace fs = std::filesystem;
  const char* disk = nullptr;
  OnSmallDisk(disk);
  if (!disk) return;

  struct Case {
    const char* name;
    bool progressRoom;  // the progress file was there before the disk filled
    int sentWhileFull;
  };
  // With room for it, the first is taken and recorded as taken, and the
  // second refused; the file stays whole, its progress telling how far.
  for (const Case& c : {Case{"no room for how far it got", false, 0}, Case{"room for how far it got", true, 2}}) {
    SCOPED_TRACE(c.name);
    TempWorld world;  // the call log and the registry stay off the small disk
    InitLog();
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const fs::path folder = fs::path(disk) / "case";
    fs::create_directories(folder);
    const fs::path path = folder / kLocalErrorLogName;
    ASSERT_TRUE(AppendLocalErrorLog(folder.string(), Record(L"first")));
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(AppendLocalErrorLog(folder.string(), Record(L"STANDIN-REFUSE " + std::to_wstring(i))));
    const std::string waiting = ReadAll(path);
    if (c.progressRoom) MakeRoomForProgress(folder);
    FillDisk(folder / "filler");

    ResendLocalErrorLog(folder.string(), qeln.get());
    EXPECT_EQ(Count(server, "RecordClientErrorInfo"), c.sentWhileFull);
    EXPECT_EQ(ReadAll(path), waiting);
    std::vector<std::string> names = {kLocalErrorLogName, std::string(kLocalErrorLogName) + kLockSuffix, "filler"};
    if (c.progressRoom) names.push_back(std::string(kLocalErrorLogName) + kSentSuffix);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(folder), names);
    EXPECT_EQ(CallLogLinesWith(path.string()).size(), 1u) << ReadAll(CallLogPath());

    // With room again the first has gone once, and the second is refused.
    fs::remove(folder / "filler");
    ResendLocalErrorLog(folder.string(), qeln.get());
    const std::vector<std::string> received = Received(server);
    EXPECT_EQ(std::count(received.begin(), received.end(), "first"), 1);
    EXPECT_EQ(received.back(), "STANDIN-REFUSE 0");
    EXPECT_EQ(ReadAll(path), waiting.substr(waiting.find("\r\n") + 2));
    fs::remove_all(folder);
  }
}

// While the disk stays full a damaged line goes aside at most once, and no
// record after it is sent before it went: with no room at all no empty
// file is left aside. With room again it goes aside once.
TEST(ResendLocalErrorLog, AFullDiskSetsADamagedLineAsideOnce) {
  namespace fs = std::filesystem;
  const char* disk = nullptr;
  OnSmallDisk(disk);
  if (!disk) return;

  struct Case {
    const char* name;
    bool progressRoom;        // the progress file was there before the disk filled
    std::string asideBefore;  // "": no file aside yet, and no page free for one
    int sentWhileFull;        // of three Opens
    bool asideWhileFull;
  };
  const std::vector<Case> cases = {
      {"no room for how far it got", false, "", 0, false},
      {"no room for how far it got, a file aside with room in its page", false, "older\r\n", 0, false},
      {"nothing aside yet", true, "", 0, false},
      {"a file aside with room in its page", true, "older\r\n", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;  // the call log and the registry stay off the small disk
    InitLog();
    StandinServer server({{standins::kQELNDivide, 0}});
    server.scenario().Set("QELNDivide.RecordClientErrorInfo", Rule::Refuse(1));
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const fs::path folder = fs::path(disk) / "case";
    fs::create_directories(folder);
    const std::string whole = FormatLine(Record(L"whole"));
    const std::string cut = whole.substr(0, whole.find("|IC1"));
    std::ofstream(folder / kLocalErrorLogName, std::ios::binary) << cut << "\r\n" << whole << "\r\n";
    if (!c.asideBefore.empty()) std::ofstream(DamagedPath(folder), std::ios::binary) << c.asideBefore;
    if (c.progressRoom) MakeRoomForProgress(folder);
    FillDisk(folder / "filler");

    for (int open = 0; open < 3; ++open) ResendLocalErrorLog(folder.string(), qeln.get());
    EXPECT_EQ(Count(server, "RecordClientErrorInfo"), c.sentWhileFull);
    EXPECT_EQ(ReadAll(folder / kLocalErrorLogName), cut + "\r\n" + whole + "\r\n");
    if (c.asideBefore.empty())
      EXPECT_FALSE(fs::exists(DamagedPath(folder)));
    else
      EXPECT_EQ(ReadAll(DamagedPath(folder)), c.asideBefore + (c.asideWhileFull ? cut + "\r\n" : ""));

    fs::remove(folder / "filler");
    ResendLocalErrorLog(folder.string(), qeln.get());
    EXPECT_EQ(ReadAll(folder / kLocalErrorLogName), whole + "\r\n");
    EXPECT_EQ(ReadAll(DamagedPath(folder)), c.asideBefore + cut + "\r\n");
    fs::remove_all(folder);
  }
}

// The entries of `folder`, itself and all below it, that are not of the
// user `uid` and the group `gid`.
std::vector<std::string> NotOwnedBy(const std::filesystem::path& folder, uid_t uid, gid_t gid) {
  std::vector<std::string> others;
  const auto check = [&](const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != uid || st.st_gid != gid) others.push_back(path.string());
  };
  check(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) check(entry.path());
  return others;
}

// In the copy of this program that a test below starts as another user,
// with `variable` naming the service's proxy: that user's process opens
// its call log, does `first`, resends, and logs `saying`. True there.
bool RanAsTheOtherUser(const char* variable, const std::function<void()>& first = nullptr,
                       const char* saying = nullptr) {
  const char* proxy = std::getenv(variable);
  if (!proxy) return false;
  InitLog();
  if (first) first();
  auto qeln = MakeClient<services::QELNDivideClient>(proxy);
  ResendLocalErrorLog(ErrorLogFolder(), qeln.get());
  if (saying) LogError(saying);
  return true;
}

// Set in the copy of this program that resends as the data folder's owner
// for the test below: the service's proxy.
constexpr char kOwnerResendVariable[] = "TUVAK_TEST_RESEND_AS_OWNER_TO";

// An administrator tries the counter as root in the data folder of the HIS
// user: its call log, a failure it reports and the resend of its Open make
// files and folders there. Each is the user's afterwards, and the user's
// next resend sends what root's left, and writes the call log.
TEST(ResendLocalErrorLog, WhatARunAsRootMakesInTheDataFolderIsItsOwnersWhoseNextResendSends) {
  if (RanAsTheOtherUser(kOwnerResendVariable, nullptr, "the owner's resend is done")) return;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as root and as another user";
  namespace fs = std::filesystem;
  TempWorld world;
  const fs::path data = world.dataFolder();
  ASSERT_TRUE(MadePassable(data));
  ASSERT_EQ(::chown(data.c_str(), kOtherUser, kOtherGroup), 0);
  // The user's processes left three records and a damaged line.
  const fs::path path = data / kLocalErrorLogName;
  std::ofstream(path, std::ios::binary) << FormatLine(Record(L"first")) << "\r\ndamaged\r\n"
                                        << FormatLine(Record(L"second")) << "\r\n"
                                        << FormatLine(Record(L"third")) << "\r\n";
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  StandinServer server({{standins::kQELNDivide, 0}});
  server.scenario().Set("@2", Rule::Refuse(1));
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));

  InitLog();
  ASSERT_TRUE(AppendLocalErrorLog(ErrorLogFolder(), Record(L"root's")));
  ResendLocalErrorLog(ErrorLogFolder(), qeln.get());
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(fs::exists(DamagedPath(data)));
  EXPECT_TRUE(fs::exists(data / (std::string(kLocalErrorLogName) + kLockSuffix)));
  EXPECT_TRUE(fs::exists(CallLogPath()));
  EXPECT_EQ(NotOwnedBy(data, kOtherUser, kOtherGroup), std::vector<std::string>{});

  const pid_t owner = StartThisTestAsAnotherUser(kOwnerResendVariable, server.ProxyText(standins::kQELNDivide));
  ASSERT_GT(owner, 0);
  EXPECT_EQ(ExitStatus(owner), 0);
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second", "second", "third", "root's"}));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(CallLogLinesWith("the owner's resend is done").size(), 1u) << ReadAll(CallLogPath());
  EXPECT_EQ(NotOwnedBy(data, kOtherUser, kOtherGroup), std::vector<std::string>{});
}

// Set in the copy of this program that appends, logs and resends as a user
// of the data folder's group for the test below: the service's proxy.
constexpr char kGroupUserVariable[] = "TUVAK_TEST_GROUP_USER_RESEND_TO";

// A data folder of root's that its group may write, shared by the counter's
// users: after a run as root (its call log, its failures reported, a resend
// cut short by the service, a lock file another user of the group made) a
// user of the group appends its failure, writes the call log and resends,
// and every record goes.
TEST(ResendLocalErrorLog, AfterARunAsRootInAGroupFolderOfRootsAUserOfTheGroupAppendsLogsAndResends) {
  const auto appends = [] { EXPECT_TRUE(AppendLocalErrorLog(ErrorLogFolder(), Record(L"the user's"))); };
  if (RanAsTheOtherUser(kGroupUserVariable, appends, "the user's resend is done")) return;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as root and as another user";
  namespace fs = std::filesystem;
  TempWorld world;
  const fs::path data = world.dataFolder();
  ASSERT_TRUE(MadePassable(data));
  ASSERT_EQ(::chown(data.c_str(), 0, kOtherGroup), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0775), 0);
  StandinServer server({{standins::kQELNDivide, 0}});
  server.scenario().Set("@2", Rule::Refuse(1));
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));

  InitLog();
  LogError("root's run");
  for (const wchar_t* name : {L"first", L"second", L"third"})
    ASSERT_TRUE(AppendLocalErrorLog(ErrorLogFolder(), Record(name)));
  ResendLocalErrorLog(ErrorLogFolder(), qeln.get());
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second"}));
  // The resends' lock file as a third user of the group would have made it.
  const fs::path lock = data / (std::string(kLocalErrorLogName) + kLockSuffix);
  ASSERT_EQ(::chown(lock.c_str(), 4242, kOtherGroup), 0);

  const pid_t user = StartThisTestAsAnotherUser(kGroupUserVariable, server.ProxyText(standins::kQELNDivide));
  ASSERT_GT(user, 0);
  EXPECT_EQ(ExitStatus(user), 0);
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second", "second", "third", "the user's"}));
  EXPECT_FALSE(fs::exists(data / kLocalErrorLogName));
  EXPECT_EQ(CallLogLinesWith("the user's resend is done").size(), 1u) << ReadAll(CallLogPath());
}

// A user who may only read the data folder holds its flock, and any lock
// of the lock file it can: every record appended meanwhile is kept without
// waiting on it, and a resend sends them within an Open's bound.
TEST(ResendLocalErrorLog, ALockHeldByAUserWhoMayOnlyReadHoldsNoRecordBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hold the locks as another user";
  namespace fs = std::filesystem;
  using Clock = std::chrono::steady_clock;
  TempWorld world;
  const fs::path data = world.dataFolder();
  ASSERT_TRUE(MadePassable(data));
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  InitLog();
  ASSERT_TRUE(AppendLocalErrorLog(ErrorLogFolder(), Record(L"before")));
  // A user outside the counter's group, who may write nothing of its, holds
  // every lock it can take on what the appends and resends lock: an flock of
  // the data folder (as any reader of it can), and of each lock file it may
  // open at all, with every byte lock such an open allows.
  platform::testing::OutsiderHoldingLocks outsider(
      kOtherUser, {data, data / (std::string(kLocalErrorLogName) + kLockSuffix),
                   data / (std::string(kLocalErrorLogName) + ".lock")});
  ASSERT_TRUE(outsider.holding());
  ASSERT_TRUE(outsider.held(0).flocked) << "the outsider holds no flock of the data folder";

  const auto appendStart = Clock::now();
  EXPECT_TRUE(AppendLocalErrorLog(ErrorLogFolder(), Record(L"while held")));
  const auto appended = Clock::now() - appendStart;
  const auto resendStart = Clock::now();
  ResendLocalErrorLog(ErrorLogFolder(), qeln.get());
  const auto resent = Clock::now() - resendStart;
  EXPECT_TRUE(outsider.Release());

  EXPECT_EQ(Received(server), (std::vector<std::string>{"before", "while held"}));
  // Failure limits only: neither waited for a lock it could not get.
  EXPECT_LT(appended, local_error_file::kLockWait) << "the append waited for the outsider's lock";
  EXPECT_LT(resent, std::chrono::seconds(4)) << "the resend waited for the outsider's lock";
  EXPECT_FALSE(fs::exists(data / kLocalErrorLogName));
}

// Set in the copy of this program that resends as the data folder's owner
// for the test below: the service's proxy.
constexpr char kProgressRemoverVariable[] = "TUVAK_TEST_RESEND_PAST_ROOTS_PROGRESS_TO";

// A progress file root left in the data folder of the HIS user (as an
// earlier version did): the user's resend may not use it, but may remove
// it, and does; the records go.
TEST(ResendLocalErrorLog, AProgressFileTheResendMayRemoveIsRemovedAndTheResendGoesOn) {
  if (RanAsTheOtherUser(kProgressRemoverVariable)) return;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to leave a file as root and resend as another user";
  namespace fs = std::filesystem;
  TempWorld world;
  const fs::path data = world.dataFolder();
  ASSERT_TRUE(MadePassable(data));
  ASSERT_EQ(::chown(data.c_str(), kOtherUser, kOtherGroup), 0);
  const fs::path path = data / kLocalErrorLogName;
  std::ofstream(path, std::ios::binary) << FormatLine(Record(L"first")) << "\r\n"
                                        << FormatLine(Record(L"second")) << "\r\n";
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  const fs::path sent = data / (std::string(kLocalErrorLogName) + kSentSuffix);
  std::ofstream(sent, std::ios::binary) << "root's\n";
  StandinServer server({{standins::kQELNDivide, 0}});

  const pid_t owner = StartThisTestAsAnotherUser(kProgressRemoverVariable, server.ProxyText(standins::kQELNDivide));
  ASSERT_GT(owner, 0);
  EXPECT_EQ(ExitStatus(owner), 0);
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(fs::exists(path));
  struct stat st {};
  EXPECT_FALSE(::lstat(sent.c_str(), &st) == 0 && st.st_uid == 0) << "root's progress file stayed";
}

// A file that the resends keep beside the file of records for their own
// (how far one got, the pieces set aside), when another name leads to it
// too, or it is a folder or another user's, is not written: the file it
// leads to stays as it was. A progress file the resend may remove is
// removed (a folder that holds anything is moved aside, what it holds kept),
// and the records go. Otherwise nothing is sent that could not be recorded
// as taken (it would go again at every Open), and the call log says why at
// each Open. Once it is gone, the records go, once each.
TEST(ResendLocalErrorLog, ASideFileLinkedElsewhereAFolderOrAnotherUsersIsNotWrittenAndNothingGoes) {
  namespace fs = std::filesystem;
  enum class Kind { Linked, Folder, FolderHolding, AnotherUsers };
  struct Case {
    const char* name;
    const char* suffix;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"progress linked elsewhere", kSentSuffix, Kind::Linked},
      {"progress a folder", kSentSuffix, Kind::Folder},
      {"progress a folder that holds a file", kSentSuffix, Kind::FolderHolding},
      {"progress another user's", kSentSuffix, Kind::AnotherUsers},
      {"pieces aside linked elsewhere", kDamagedSuffix, Kind::Linked},
      {"pieces aside a folder", kDamagedSuffix, Kind::Folder},
      {"pieces aside another user's", kDamagedSuffix, Kind::AnotherUsers},
  };
  const std::string content = std::string(100, 'k') + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == Kind::AnotherUsers && ::geteuid() != 0) continue;  // only root gives a file away
    TempWorld world;
    InitLog();
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const fs::path data = world.dir() / "data";
    fs::create_directories(data);
    const fs::path path = data / kLocalErrorLogName;
    const fs::path side = data / (std::string(kLocalErrorLogName) + c.suffix);
    const fs::path elsewhere = world.dir() / "elsewhere.txt";
    std::ofstream(elsewhere, std::ios::binary) << content;
    if (c.kind == Kind::Linked) {
      fs::create_hard_link(elsewhere, side);
    } else if (c.kind == Kind::Folder || c.kind == Kind::FolderHolding) {
      fs::create_directory(side);
      if (c.kind == Kind::FolderHolding) fs::copy_file(elsewhere, side / "held.txt");
    } else {
      fs::copy_file(elsewhere, side);
      ASSERT_EQ(::chown(side.c_str(), kOtherUser, kOtherGroup), 0);
    }
    const bool damaged = std::string(c.suffix) == kDamagedSuffix;
    std::ofstream(path, std::ios::binary) << (damaged ? "damaged\r\n" : "") << FormatLine(Record(L"first")) << "\r\n"
                                          << FormatLine(Record(L"second")) << "\r\n";
    const std::string waiting = ReadAll(path);

    if (!damaged) {
      ResendLocalErrorLog(data.string(), qeln.get());
      EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second"}));
      EXPECT_FALSE(fs::exists(path));
      EXPECT_FALSE(fs::exists(side));
      EXPECT_EQ(ReadAll(elsewhere), content);
      if (c.kind == Kind::FolderHolding) {
        std::vector<std::string> moved;
        for (const std::string& name : Names(data))
          if (name.rfind(side.filename().string() + ".aside", 0) == 0) moved.push_back(name);
        ASSERT_EQ(moved.size(), 1u) << ::testing::PrintToString(Names(data));
        EXPECT_EQ(ReadAll(data / moved[0] / "held.txt"), content);
      }
      continue;
    }
    for (int open = 1; open <= 2; ++open) {
      ResendLocalErrorLog(data.string(), qeln.get());
      EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 0) << open;
      EXPECT_EQ(ReadAll(path), waiting);
      EXPECT_EQ(CallLogLinesWith(side.string()).size(), static_cast<std::size_t>(open)) << ReadAll(CallLogPath());
    }
    EXPECT_EQ(ReadAll(elsewhere), content);
    if (c.kind != Kind::Folder) {
      EXPECT_EQ(ReadAll(side), content);
    }

    fs::remove_all(side);
    ResendLocalErrorLog(data.string(), qeln.get());
    EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ReadAll(elsewhere), content);
  }
}

// A resend ended between the removal of the last records it sent and the
// removal of its progress file leaves that file. With nothing waiting the
// next resend removes it, so that it can never tell of a file made later
// under the same name (which may even have the same inode).
TEST(ResendLocalErrorLog, AProgressFileLeftWhenNothingWaitsIsRemoved) {
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::filesystem::path data = world.dir() / "data";
  ASSERT_TRUE(AppendLocalErrorLog(data.string(), Record(L"first")));
  struct stat st {};
  ASSERT_EQ(::stat((data / kLocalErrorLogName).c_str(), &st), 0);
  ResendLocalErrorLog(data.string(), qeln.get());
  ASSERT_EQ(Names(data), (std::vector<std::string>{std::string(kLocalErrorLogName) + kLockSuffix}));
  // What the killed resend left: how far it got through the file gone now.
  std::string progress = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                         std::to_string(st.st_size) + " 0123456789abcdef";
  progress.resize(79, ' ');
  std::ofstream(data / (std::string(kLocalErrorLogName) + kSentSuffix), std::ios::binary) << progress << '\n';

  ResendLocalErrorLog(data.string(), qeln.get());
  EXPECT_EQ(Names(data), (std::vector<std::string>{std::string(kLocalErrorLogName) + kLockSuffix}));
  EXPECT_EQ(Received(server), std::vector<std::string>{"first"});
}

// A record of about 2 KiB, as a card library with a long message leaves it.
std::string BigLine(int number) {
  LCYB::ClientErrorInfo info = Record(L"p" + std::to_wstring(number));
  info.CardErrorMsg = std::wstring(1024, L'卡');
  return FormatLine(info);
}

// A backlog of 10 MiB that the service takes slowly, far more than one
// Open's bound can send: the resend ends within its bound and writes
// little, not the rest of the file anew; the rest stays where it is, and
// the next resend goes on where it ended, each record sent once, in order.
TEST(ResendLocalErrorLog, ABacklogFarPastTheBoundStaysWhereItIsAndTheNextResendGoesOnThere) {
  constexpr int kRecords = 5000;
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  server.scenario().Set("QELNDivide.RecordClientErrorInfo", Rule::Delay(5));
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::filesystem::path data = world.dir() / "data";
  std::filesystem::create_directories(data);
  const std::filesystem::path path = data / kLocalErrorLogName;
  {
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < kRecords; ++i) file << BigLine(i) << "\r\n";
  }
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_GT(before.st_size, 10 << 20);

  const long long written = BytesWritten();
  const auto start = std::chrono::steady_clock::now();
  ResendLocalErrorLog(data.string(), qeln.get());
  const auto took = std::chrono::steady_clock::now() - start;
  const long long wrote = BytesWritten() - written;
  EXPECT_LT(took, kResendSendTime + kResendAnswerWait + std::chrono::seconds(1));
  EXPECT_LT(wrote, 1 << 20);
  const std::vector<std::string> first = Received(server);
  ASSERT_GT(first.size(), 0u);
  ASSERT_LT(first.size(), static_cast<std::size_t>(kRecords));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);

  server.scenario().Clear();
  ResendLocalErrorLog(data.string(), qeln.get(), std::chrono::milliseconds(500));
  const std::vector<std::string> both = Received(server);
  ASSERT_GT(both.size(), first.size());
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < both.size(); ++i) expected.push_back("p" + std::to_string(i));
  EXPECT_EQ(both, expected);
}

// A data folder where very many names lie (its owner may lay any number):
// the resend removes what killed rewrites left there without keeping the
// folder's names, so that its memory does not grow with them, and still
// sends every record, within its bound.
TEST(ResendLocalErrorLog, AmongVeryManyNamesEveryRecordGoesWithinTheBoundInLittleMemory) {
  constexpr int kManyNames = 60000;
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::filesystem::path data = world.dir() / "data";
  // The connection to the service is made before anything is measured.
  ASSERT_TRUE(AppendLocalErrorLog(data.string(), Record(L"r0")));
  ResendLocalErrorLog(data.string(), qeln.get());
  ASSERT_EQ(Received(server), std::vector<std::string>{"r0"});
  std::vector<std::string> expected{"r0"};
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(AppendLocalErrorLog(data.string(), Record(L"r" + std::to_wstring(i))));
    expected.push_back("r" + std::to_string(i));
  }
  ASSERT_TRUE(platform::testing::LayManyNames(data, kManyNames));
  const std::vector<std::string> left = {std::string(kLocalErrorLogName) + ".tmpAbc123",
                                         std::string(kLocalErrorLogName) + kSendingSuffix + ".tmpXyz789"};
  for (const std::string& name : left) std::ofstream(data / name) << "cut short";

  const platform::testing::PeakMemoryGrowth memory;
  const auto start = std::chrono::steady_clock::now();
  ResendLocalErrorLog(data.string(), qeln.get());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(memory.KiB(), 8 * 1024);
  EXPECT_LT(took, kResendSendTime + kResendAnswerWait + std::chrono::seconds(1));
  EXPECT_EQ(Received(server), expected);
  for (const std::string& name : left) EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
  // The names laid and the resend lock file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), {}), kManyNames + 1);
}

// A resend whose time is up before it has sent anything (here a bound of
// nothing) says so in the call log, and the records wait whole for the
// next resend.
TEST(ResendLocalErrorLog, AResendWhoseTimeIsUpBeforeItSentAnythingSaysSo) {
  TempWorld world;
  InitLog();
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::filesystem::path data = world.dir() / "data";
  const std::filesystem::path path = data / kLocalErrorLogName;
  ASSERT_TRUE(AppendLocalErrorLog(data.string(), Record(L"first")));
  ASSERT_TRUE(AppendLocalErrorLog(data.string(), Record(L"second")));
  const std::string waiting = ReadAll(path);

  ResendLocalErrorLog(data.string(), qeln.get(), std::chrono::milliseconds(0));
  EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 0);
  EXPECT_EQ(ReadAll(path), waiting);
  EXPECT_EQ(CallLogLinesWith(WStringToString(L"客户端错误信息本地文件重发时限已到，未发送任何记录，留待下次重发：") +
                             path.string() + " (0 ms)")
                .size(),
            1u)
      << ReadAll(CallLogPath());

  ResendLocalErrorLog(data.string(), qeln.get());
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(CallLogLinesWith(path.string()).size(), 1u) << ReadAll(CallLogPath());
}

// Holds what the tests set for a moment of the appends and resends while it
// lives.
class AtMoment {
 public:
  AtMoment(local_error_file::Moment moment, std::function<void()> action) : moment_(moment) {
    local_error_file::SetAtMomentForTesting(moment, std::move(action));
  }
  ~AtMoment() { local_error_file::SetAtMomentForTesting(moment_, nullptr); }
  AtMoment(const AtMoment&) = delete;
  AtMoment& operator=(const AtMoment&) = delete;

 private:
  local_error_file::Moment moment_;
};

// A disk that takes `pause` for each chunk copied aside.
AtMoment SlowDisk(std::chrono::milliseconds pause) {
  return AtMoment(local_error_file::Moment::ChunkCopied, [pause] { std::this_thread::sleep_for(pause); });
}

// Writes the file of records at `path`: the record `before`, a line of
// `length` zero bytes (a hole, which takes no room on the disk), and, when
// `after` is not empty, the line's end and the record `after`.
void WriteAroundAHole(const std::filesystem::path& path, const std::string& before, std::uintmax_t length,
                      const std::string& after) {
  std::ofstream(path, std::ios::binary) << FormatLine(Record(StringToWString(before))) << "\r\n";
  std::filesystem::resize_file(path, std::filesystem::file_size(path) + length);
  if (!after.empty())
    std::ofstream(path, std::ios::binary | std::ios::app) << "\r\n" << FormatLine(Record(StringToWString(after))) << "\r\n";
}

// Waits at most `limit` until `path` exists.
bool AppearsWithin(std::chrono::seconds limit, const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(path);
}

// Counts the chunks one resend copies aside once its bound has certainly
// passed: from its first chunk on (its bound was set before it), the bound
// is over after the resend's send time. Only the step begun in time may
// copy its chunks after that; a resend that began another would copy more.
class ChunksPastTheBound {
 public:
  explicit ChunksPastTheBound(std::chrono::milliseconds sendTime) : sendTime_(sendTime) {}
  // Before each resend.
  void NewResend() {
    first_.reset();
    past_ = 0;
  }
  // At each chunk copied, on the resend's thread.
  void Copied() {
    const auto now = std::chrono::steady_clock::now();
    if (!first_)
      first_ = now;
    else if (now >= *first_ + sendTime_)
      ++past_;
  }
  int past() const { return past_; }

 private:
  const std::chrono::milliseconds sendTime_;
  std::optional<std::chrono::steady_clock::time_point> first_;
  int past_ = 0;
};

// The chunks of one step aside.
constexpr int kChunksOfAStep = static_cast<int>(local_error_file::kAsideStep / local_error_file::kChunk);

// A damaged line of 3 GiB between two records, or at the end of the file,
// on a disk that copies slowly: each resend sets a part of it aside, a step
// at a time, and begins no step once its bound is over; the next goes on
// where the last ended, and the record before it is not sent again. A
// failure reported meanwhile takes the lock within its own wait, and its
// record is kept.
TEST(ResendLocalErrorLog, AHugeDamagedLineGoesAsideAStepAtATimeWithinEachResendsBound) {
  constexpr std::uintmax_t kHuge = std::uintmax_t(3) << 30;
  constexpr std::chrono::milliseconds kSendTime(1000);
  for (const bool between : {true, false}) {
    SCOPED_TRACE(between ? "between two records" : "at the end, without its line end");
    TempWorld world;
    StandinServer server({{standins::kQELNDivide, 0}});
    auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
    const std::filesystem::path data = world.dir() / "data";
    std::filesystem::create_directories(data);
    const std::filesystem::path path = data / kLocalErrorLogName;
    WriteAroundAHole(path, "before", kHuge, between ? "after" : "");
    // The append waits for the moment the first piece was set aside: the
    // resend is then on its way through the line, however loaded the
    // machine. A resend that ends before it lets the append go on too.
    std::atomic<bool> asideBegun{false};
    std::promise<void> appendMayGo;
    std::once_flag letAppendGo;
    const auto letGo = [&] { std::call_once(letAppendGo, [&] { appendMayGo.set_value(); }); };
    ChunksPastTheBound bound(kSendTime);
    const AtMoment slow(local_error_file::Moment::ChunkCopied, [&] {
      bound.Copied();
      asideBegun = true;
      letGo();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });

    // On a loaded machine a resend may spend its whole bound on the record
    // before the line: the next one goes on where it ended.
    std::thread resend([&] {
      for (int tries = 0; tries < 30 && !asideBegun; ++tries) {
        bound.NewResend();
        ResendLocalErrorLog(data.string(), qeln.get(), kSendTime);
      }
      letGo();
    });
    appendMayGo.get_future().wait();
    const bool appended = AppendLocalErrorLog(data.string(), Record(L"appended"));
    resend.join();
    ASSERT_TRUE(asideBegun);
    EXPECT_TRUE(appended);
    EXPECT_LE(bound.past(), kChunksOfAStep);
    const std::uintmax_t asideFirst = std::filesystem::file_size(DamagedPath(data));
    EXPECT_GT(asideFirst, 0u);
    EXPECT_LT(asideFirst, kHuge / 8);

    bound.NewResend();
    ResendLocalErrorLog(data.string(), qeln.get(), kSendTime);
    EXPECT_LE(bound.past(), kChunksOfAStep);
    EXPECT_GT(std::filesystem::file_size(DamagedPath(data)), asideFirst);
    EXPECT_EQ(Received(server), std::vector<std::string>{"before"});
    // The failure reported meanwhile waits at the end of the file.
    const std::string last = FormatLine(Record(L"appended")) + "\r\n";
    std::ifstream file(path, std::ios::binary);
    file.seekg(-static_cast<std::streamoff>(last.size()), std::ios::end);
    std::string tail(last.size(), '\0');
    file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    EXPECT_EQ(tail, last);
  }
}

// A damaged line of 32 MiB between two records, on a disk that copies
// slowly, goes aside over several resends of a short bound, each ended
// within it: the file aside then holds it once, whole, and each record went
// once.
TEST(ResendLocalErrorLog, ALongDamagedLineGoesAsideWholeOverSeveralShortResends) {
  constexpr std::uintmax_t kLength = 32u << 20;
  constexpr std::chrono::milliseconds kSendTime(300);
  TempWorld world;
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const std::filesystem::path data = world.dir() / "data";
  std::filesystem::create_directories(data);
  const std::filesystem::path path = data / kLocalErrorLogName;
  WriteAroundAHole(path, "before", kLength, "after");
  // Half a second a step: the whole line would take four.
  const AtMoment slow = SlowDisk(std::chrono::milliseconds(8));

  int resends = 0;
  for (; resends < 60 && std::filesystem::exists(path); ++resends) {
    const auto start = std::chrono::steady_clock::now();
    ResendLocalErrorLog(data.string(), qeln.get(), kSendTime);
    // A step begun in time may end after it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSendTime + kResendAnswerWait + std::chrono::seconds(1))
        << resends;
  }
  EXPECT_GT(resends, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Received(server), (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(HoldsBytesThen(DamagedPath(data), '\0', kLength, "\r\n"));
}

// Set in the copy of this program that appends without the folder's lock
// for the test below: the folder it appends in; the folder where it meets
// this one follows after a "|".
constexpr char kHeldAppenderVariable[] = "TUVAK_TEST_HELD_APPEND_IN";

// A process that cannot use the lock file (nor so lock the file) has
// opened the file for its record when a resend takes the file away, sends it and removes it; only
// then does the process write. It finds its file gone and writes the record
// again, into a new file, and the next resend sends it.
TEST(ResendLocalErrorLog, ARecordWrittenWithoutTheFoldersLockIntoAFileTakenAwayIsWrittenAgain) {
  namespace fs = std::filesystem;
  if (const char* value = std::getenv(kHeldAppenderVariable)) {
    const std::string text = value;
    const fs::path folder = text.substr(0, text.find('|'));
    const fs::path meeting = text.substr(text.find('|') + 1);
    bool held = false;
    const AtMoment hold(local_error_file::Moment::UnlockedWrite, [&] {
      if (held) return;
      held = true;
      std::ofstream(meeting / "opened").close();
      ASSERT_TRUE(AppearsWithin(std::chrono::seconds(60), meeting / "go"));
    });
    ASSERT_TRUE(AppendLocalErrorLog(folder.string(), Record(L"held")));
    ASSERT_TRUE(held);
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to append as another user";
  TempWorld world;
  InitLog();
  StandinServer server({{standins::kQELNDivide, 0}});
  auto qeln = MakeClient<services::QELNDivideClient>(server.ProxyText(standins::kQELNDivide));
  const fs::path data = world.dir() / "data";
  ASSERT_TRUE(MadeUnlockableByOthers(data));
  const fs::path meeting = world.dir() / "meeting";
  fs::create_directories(meeting);
  ASSERT_EQ(::chmod(meeting.c_str(), 0777), 0);
  // A record the other user's process reported before.
  ASSERT_TRUE(AppendLocalErrorLog(data.string(), Record(L"first")));
  ASSERT_EQ(::chown((data / kLocalErrorLogName).c_str(), kOtherUser, kOtherGroup), 0);
  // A lock file the other user's process may not open: it appends without
  // the change lock.
  ASSERT_EQ(::chmod((data / (std::string(kLocalErrorLogName) + kLockSuffix)).c_str(), 0600), 0);

  const pid_t appender = StartThisTestAsAnotherUser(kHeldAppenderVariable, data.string() + "|" + meeting.string());
  ASSERT_GT(appender, 0);
  const bool opened = AppearsWithin(std::chrono::seconds(60), meeting / "opened");
  if (opened) ResendLocalErrorLog(data.string(), qeln.get());
  const bool takenAway = !fs::exists(data / kLocalErrorLogName);
  std::ofstream(meeting / "go").close();
  EXPECT_EQ(ExitStatus(appender), 0);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(takenAway);

  ResendLocalErrorLog(data.string(), qeln.get());
  EXPECT_EQ(Received(server), (std::vector<std::string>{"first", "held"}));
}

// Two users of a group, neither of them the data folder's owner.
constexpr gid_t kCounterGroup = 4250;
const User kFirstUser{4251, 4251, {kCounterGroup}};
const User kSecondUser{4252, 4252, {kCounterGroup}};

// Set in the copy of this program that runs one round of the test below as
// one of the two users: the round's number; the service's proxy follows
// after a "|".
constexpr char kGroupRoundVariable[] = "TUVAK_TEST_GROUP_ROUND";

// The messages of the records a round reports.
std::vector<std::wstring> RoundRecords(int round) {
  return {L"r" + std::to_wstring(round) + L"a", L"r" + std::to_wstring(round) + L"b"};
}

// One line of the day log of the signing library, as it writes one.
bool WriteDayLogLine(const std::string& line) {
  support::SwitchedLog log(platform::DataFolder() + "01.log", support::SwitchedLog::Renewal::kDaily);
  const support::SwitchedLog::Renewed renewed = log.Renew(support::LocalTime{2024, 3, 1, 9, 15, 2});
  return renewed != support::SwitchedLog::Renewed::kCannotCreate &&
         renewed != support::SwitchedLog::Renewed::kCannotRestart && log.Write(line + "\r\n");
}

// A data folder of root's that a group of the counter's users may write
// (0775; 2775 keeps the group on what they make too), and two users of
// that group, neither root: each in turn logs, writes the day log, reports
// two failures and resends, after the other did, the service refusing one
// record in three rounds, so that a resend rewrites the file each time.
// Every record reaches the service, every line is in the call log and the
// day log, and nothing waits at the end.
TEST(ResendLocalErrorLog, TwoUsersOfAGroupFolderTakingTurnsKeepEveryRecordAndLine) {
  if (const char* value = std::getenv(kGroupRoundVariable)) {
    const std::string text = value;
    const int round = std::stoi(text.substr(0, text.find('|')));
    InitLog();
    LogError("round " + std::to_string(round) + " logs");
    EXPECT_TRUE(WriteDayLogLine("round " + std::to_string(round) + " writes the day log"));
    for (const std::wstring& message : RoundRecords(round))
      EXPECT_TRUE(AppendLocalErrorLog(ErrorLogFolder(), Record(message)));
    auto qeln = MakeClient<services::QELNDivideClient>(text.substr(text.find('|') + 1));
    ResendLocalErrorLog(ErrorLogFolder(), qeln.get());
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two other users";
  namespace fs = std::filesystem;
  for (const mode_t mode : {mode_t{0775}, mode_t{02775}}) {
    SCOPED_TRACE(mode);
    TempWorld world;
    const fs::path data = world.dataFolder();
    ASSERT_TRUE(MadePassable(data));
    ASSERT_EQ(::chown(data.c_str(), 0, kCounterGroup), 0);
    ASSERT_EQ(::chmod(data.c_str(), mode), 0);
    StandinServer server({{standins::kQELNDivide, 0}});
    // The second record of rounds 1, 2 and 3.
    for (const char* call : {"@2", "@5", "@8"}) server.scenario().Set(call, Rule::Refuse(1));
    constexpr int kRounds = 4;
    for (int round = 1; round <= kRounds; ++round) {
      const User& user = round % 2 ? kFirstUser : kSecondUser;
      const pid_t run = StartThisTestAs(user, kGroupRoundVariable,
                                        std::to_string(round) + "|" + server.ProxyText(standins::kQELNDivide));
      ASSERT_GT(run, 0);
      EXPECT_EQ(ExitStatus(run), 0) << "round " << round;
    }
    std::vector<std::string> received = Received(server);
    std::sort(received.begin(), received.end());
    received.erase(std::unique(received.begin(), received.end()), received.end());
    std::vector<std::string> reported;
    for (int round = 1; round <= kRounds; ++round)
      for (const std::wstring& message : RoundRecords(round)) reported.push_back(WStringToString(message));
    EXPECT_EQ(received, reported);
    EXPECT_FALSE(fs::exists(data / kLocalErrorLogName));
    const std::string dayLog = ReadAll(data / "01.log");
    for (int round = 1; round <= kRounds; ++round) {
      EXPECT_EQ(CallLogLinesWith("round " + std::to_string(round) + " logs").size(), 1u) << round;
      EXPECT_NE(dayLog.find("round " + std::to_string(round) + " writes the day log"), std::string::npos) << round;
    }
  }
}

// Set in the copy of this program that runs as the user in the test
// below: the service's proxy.
constexpr char kThroughLinkVariable[] = "TUVAK_TEST_THROUGH_LINK_TO";

// What a counter's process does in the data folder: it logs, writes the
// day log, reports a failure and resends what waits.
void WorkInTheDataFolder(const std::string& proxy) {
  InitLog();
  LogError("the run's line");
  WriteDayLogLine("the run's day line");
  AppendLocalErrorLog(ErrorLogFolder(), Record(L"new"));
  auto qeln = MakeClient<services::QELNDivideClient>(proxy);
  ResendLocalErrorLog(ErrorLogFolder(), qeln.get());
}

// A site that moved the data folder laid a link at its name. A link root
// laid, or the process's user, is followed, by root and by that user: the
// call log, the day log and the failure reported are written where it
// leads, and what waits there is resent. A link another user laid (for
// root, the HIS user too) is not: nothing is written there, nor sent.
TEST(ResendLocalErrorLog, ALinkAtTheDataFoldersNameIsFollowedWhenRootOrTheProcesssUserLaidIt) {
  if (const char* proxy = std::getenv(kThroughLinkVariable)) return WorkInTheDataFolder(proxy);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay links of several users and run as one";
  namespace fs = std::filesystem;
  constexpr uid_t kThirdUser = 4242;
  struct Case {
    const char* name;
    uid_t linkOwner;
    bool asUser;  // else as root
    bool followed;
  };
  const std::vector<Case> cases = {
      {"root's link, run as root", 0, false, true},
      {"root's link, run as the user", 0, true, true},
      {"the user's link, run as the user", kOtherUser, true, true},
      {"the user's link, run as root", kOtherUser, false, false},
      {"another user's link, run as the user", kThirdUser, true, false},
      {"another user's link, run as root", kThirdUser, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    const fs::path data = world.dataFolder();
    ASSERT_TRUE(MadePassable(data));
    fs::remove(data);
    const fs::path real = world.dir() / "real";
    fs::create_directory(real);
    ASSERT_EQ(::chown(real.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chmod(real.c_str(), 0755), 0);
    const fs::path waiting = real / kLocalErrorLogName;
    std::ofstream(waiting, std::ios::binary) << FormatLine(Record(L"waiting")) << "\r\n";
    ASSERT_EQ(::chown(waiting.c_str(), kOtherUser, kOtherGroup), 0);
    fs::create_directory_symlink(real, data);
    ASSERT_EQ(::lchown(data.c_str(), c.linkOwner, c.linkOwner), 0);
    StandinServer server({{standins::kQELNDivide, 0}});
    const std::string proxy = server.ProxyText(standins::kQELNDivide);

    if (c.asUser) {
      const pid_t run = StartThisTestAsAnotherUser(kThroughLinkVariable, proxy);
      ASSERT_GT(run, 0);
      EXPECT_EQ(ExitStatus(run), 0);
    } else {
      WorkInTheDataFolder(proxy);
    }
    if (c.followed) {
      EXPECT_EQ(Received(server), (std::vector<std::string>{"waiting", "new"}));
      EXPECT_FALSE(fs::exists(waiting));
      EXPECT_NE(ReadAll(real / "Log/LCMedicareComLog.log").find("the run's line"), std::string::npos);
      EXPECT_NE(ReadAll(real / "01.log").find("the run's day line"), std::string::npos);
    } else {
      EXPECT_EQ(Count(server, "RecordClientErrorInfo"), 0);
      EXPECT_EQ(Names(real), std::vector<std::string>{kLocalErrorLogName});
      EXPECT_EQ(Waiting(waiting), std::vector<std::string>{"waiting"});
    }
    EXPECT_TRUE(fs::is_symlink(data));
  }
}

// A file of records another user laid with a set-user bit and execute
// bits, which a resend as root rewrites (the service refused a record):
// the file put in its place keeps its owner and its read and write access,
// but no set-id, sticky or execute bit (root's, it would run as root where
// the owner is root).
TEST(ResendLocalErrorLog, ARewriteTakesNoSetIdOrExecuteBitFromTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to rewrite another user's file as root";
  namespace fs = std::filesystem;
  TempWorld world;
  const fs::path data = world.dir() / "data";
  fs::create_directories(data);
  ASSERT_EQ(::chown(data.c_str(), kOtherUser, kOtherGroup), 0);
  const fs::path path = data / kLocalErrorLogName;
  std::ofstream(path, std::ios::binary) << FormatLine(Record(L"first")) << "\r\n"
                                        << FormatLine(Record(L"second")) << "\r\n";
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 04775), 0);
  std::vector<std::string> sent;
  local_error_file::SendWaiting(
      path.string(), error_log_detail::ReadsAsRecord,
      [&](const std::string& line, std::chrono::milliseconds) {
        sent.push_back(line);
        return sent.size() < 2;
      },
      std::chrono::seconds(3));
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(Waiting(path), std::vector<std::string>{"second"});
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherGroup);
}

// Set in the copy of this program that resends and is ended for the test
// below: the case's number; the folder follows after a "|".
constexpr char kEndedAsideVariable[] = "TUVAK_TEST_RESEND_ENDED_SETTING_ASIDE_IN";

// A line of `length` bytes that cannot be a record.
std::string DamagedLine(std::size_t length) { return std::string(length, 'x') + "\r\n"; }

struct EndedAside {
  const char* name;
  std::string damaged;  // before the record
  local_error_file::Moment moment;
  int at;  // the moment's time the resend is ended at
};

std::vector<EndedAside> EndedAsideCases() {
  const auto step = static_cast<std::size_t>(local_error_file::kAsideStep);
  return {
      {"a damaged line, ended once it is aside", "damaged\r\n", local_error_file::Moment::PiecesSetAside, 1},
      {"a long line, ended once its second step is aside", DamagedLine(step + 1000),
       local_error_file::Moment::PiecesSetAside, 2},
      {"a long line, ended part-way through a step", DamagedLine(step + 1000), local_error_file::Moment::ChunkCopied,
       3},
  };
}

// A resend that sets pieces aside and is ended (its process killed) after
// they, or some of them, were written aside and before it recorded them as
// dealt with: the next resend goes on there, and the file aside holds them
// once; the record after them goes once.
TEST(ResendLocalErrorLog, AResendEndedWhileSettingPiecesAsideLeavesThemAsideOnce) {
  const auto record = FormatLine(Record(L"after"));
  const auto send = [](std::vector<std::string>& sent) {
    return [&sent](const std::string& line, std::chrono::milliseconds) {
      sent.push_back(line);
      return true;
    };
  };
  const std::vector<EndedAside> cases = EndedAsideCases();
  if (const char* value = std::getenv(kEndedAsideVariable)) {
    const std::string text = value;
    const EndedAside& c = cases.at(std::stoul(text.substr(0, text.find('|'))));
    int reached = 0;
    const AtMoment end(c.moment, [&] {
      if (++reached == c.at) ::_exit(9);
    });
    std::vector<std::string> sent;
    local_error_file::SendWaiting(text.substr(text.find('|') + 1) + "/" + kLocalErrorLogName,
                                  error_log_detail::ReadsAsRecord, send(sent), std::chrono::seconds(60));
    ::_exit(1);  // never ended at its moment
  }
  namespace fs = std::filesystem;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const EndedAside& c = cases[i];
    SCOPED_TRACE(c.name);
    TempWorld world;
    const fs::path data = world.dir() / "data";
    fs::create_directories(data);
    const fs::path path = data / kLocalErrorLogName;
    std::ofstream(path, std::ios::binary) << c.damaged << record << "\r\n";
    const pid_t ended = StartThisTestAgain(kEndedAsideVariable, std::to_string(i) + "|" + data.string());
    ASSERT_GT(ended, 0);
    ASSERT_EQ(ExitStatus(ended), 9);
    std::vector<std::string> sent;
    for (int open = 0; open < 5 && fs::exists(path); ++open)
      local_error_file::SendWaiting(path.string(), error_log_detail::ReadsAsRecord, send(sent),
                                    std::chrono::seconds(60));
    EXPECT_EQ(sent, std::vector<std::string>{record});
    EXPECT_FALSE(fs::exists(path));
    const std::string aside = ReadAll(DamagedPath(data));
    EXPECT_EQ(aside.size(), c.damaged.size());
    EXPECT_TRUE(aside == c.damaged) << "the file aside holds them " << aside.size() / c.damaged.size() << " times";
  }
}

}  // namespace
