// Printing through CUPS: the test starts its own cupsd (own socket, own
// spool, own /etc/cups; it ends with the test, see private_cupsd.h) with a
// cups-pdf queue as the default printer, and checks that a receipt becomes a
// completed job and a PDF, and that a failed receipt leaves no job behind.
// Skipped, with the reason, where cupsd cannot start.
#include <cups/cups.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "printing/tests/private_cupsd.h"
#include "printing/tests/test_support.h"

namespace printing {
namespace {

using namespace printing::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kLpadmin = "/usr/sbin/lpadmin";
constexpr const char* kCupsPdfBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kCupsPdfPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
constexpr const char* kQueue = "TuvakPDF";
constexpr const char* kInstance = "tuvaktest";  // the queue's cups-pdf settings: cups-pdf-<instance>.conf

template <class F>
bool WaitFor(F&& ready, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return ready();
}

class CupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kCupsd) || !fs::exists(kLpadmin) || !fs::exists(kCupsPdfBackend) || !fs::exists(kCupsPdfPpd))
      GTEST_SKIP() << "cupsd cannot start here: cups or printer-driver-cups-pdf is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "cupsd cannot start here: the test must run as root";
    // The filters run as lp: they must reach the spool below this folder.
    chmod(world.dir().c_str(), 0755);
    for (const char* d : {"conf", "spool", "tmp", "cache", "state", "log", "out", "cpspool"})
      fs::create_directories(Dir(d));
    chmod(Dir("conf").c_str(), 0755);
    chmod(Dir("tmp").c_str(), 01777);  // the filters' temporary files
    socket_ = Dir("cups.sock");
    WriteFile(Dir("conf") / "cupsd.conf",
              "Listen " + socket_.string() +
                  "\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    WriteFile(Dir("conf") / "cups-files.conf",
              "ServerRoot " + Dir("conf").string() + "\nRequestRoot " + Dir("spool").string() + "\nTempDir " +
                  Dir("tmp").string() + "\nCacheDir " + Dir("cache").string() + "\nStateDir " +
                  Dir("state").string() + "\nAccessLog " + Dir("log").string() + "/access_log\nErrorLog " +
                  Dir("log").string() + "/error_log\nPageLog " + Dir("log").string() +
                  "/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nUser lp\nGroup lp\n"
                  "SystemGroup root\nSandboxing Relaxed\nPrintcap " + Dir("state").string() + "/printcap\n");
    // cups-pdf reads its per-queue settings from /etc/cups only: the
    // settings folder stands there for cupsd and what it starts.
    WriteFile(Dir("conf") / ("cups-pdf-" + std::string(kInstance) + ".conf"),
              "Out " + Dir("out").string() + "\nSpool " + Dir("cpspool").string() + "\nAnonDirName " +
                  Dir("out").string() + "\nLog " + Dir("log").string() + "\nGrp root\n");
    auto started = StartPrivateCupsd(
        kCupsd, {"-f", "-c", (Dir("conf") / "cupsd.conf").string(), "-s", (Dir("conf") / "cups-files.conf").string()},
        Dir("conf"));
    if (started.pid < 0) GTEST_SKIP() << "cupsd cannot start here: " << started.why;
    cupsd_ = started.pid;
    if (!WaitFor([&] { return fs::exists(socket_); }, 10s))
      GTEST_SKIP() << "cupsd cannot start here: no socket after 10 s\n" << ReadFile(Dir("log") / "error_log");

    auto admin = platform::StartProgram(kLpadmin,
                                        {"-h", socket_.string(), "-p", kQueue, "-E", "-v", std::string("cups-pdf:/") + kInstance,
                                         "-P", kCupsPdfPpd},
                                        true);
    ASSERT_EQ(admin.exitCode, 0) << ReadFile(Dir("log") / "error_log");
    ASSERT_EQ(platform::StartProgram(kLpadmin, {"-h", socket_.string(), "-d", kQueue}, true).exitCode, 0);
    server_ = std::make_unique<platform::testing::ScopedEnv>("CUPS_SERVER", socket_.string());
    cupsSetServer(nullptr);  // forget any server name taken before
  }

  void TearDown() override {
    if (cupsd_ > 0) {
      kill(cupsd_, SIGTERM);
      if (!WaitFor([&] { return waitpid(cupsd_, nullptr, WNOHANG) == cupsd_; }, 10s)) {
        kill(cupsd_, SIGKILL);
        waitpid(cupsd_, nullptr, 0);
      }
    }
    cupsSetServer(nullptr);
  }

  fs::path Dir(const char* name) const { return world.dir() / "cups" / name; }

  int Jobs(int which) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, which);
    cupsFreeJobs(n, jobs);
    return n;
  }

  std::vector<fs::path> Outputs() {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(Dir("out")))
      if (f.path().extension() == ".pdf") out.push_back(f.path());
    return out;
  }

  std::string RunReceipt(const std::string& layoutItems) {
    auto layout = ParseUtf8(LayoutXml(layoutItems));
    auto settings = ParseUtf8(SettingsXml("<Printer></Printer><PrintDetail>1</PrintDetail><PageHeight>1400</PageHeight>"));
    auto data = ParseUtf8("<root><OutTextList><OutText Name=\"No\">Receipt-42</OutText></OutTextList></root>");
    PrintJob job;  // the standard printer system: CUPS
    try {
      job.Bind(layout.get(), settings.get(), data.get(), 1);
      job.Print();
    } catch (const std::exception& e) {
      return Utf8(e.what());
    }
    return "";
  }

  platform::testing::TempWorld world;
  fs::path socket_;
  int cupsd_ = -1;
  std::unique_ptr<platform::testing::ScopedEnv> server_;
};

TEST_F(CupsTest, DefaultQueueCompletesAReceiptJob) {
  auto quality = PrinterSystem::Standard().PrintQuality(kQueue);
  ASSERT_TRUE(quality);
  EXPECT_EQ(quality->quality, 300);  // the queue's default resolution
  EXPECT_EQ(PrinterSystem::Standard().DefaultPrinter(), kQueue);

  ASSERT_EQ(RunReceipt("<OutTextDesc><OutText Name=\"No\" FontIndex=\"F1\" Top=\"600\" Left=\"600\"/>"
                       "<OutText DefaultValue=\"收据\" FontIndex=\"F1\" Top=\"900\" Left=\"600\"/></OutTextDesc>"),
            "");
  ASSERT_TRUE(WaitFor([&] { return Jobs(CUPS_WHICHJOBS_COMPLETED) == 1; }, 60s))
      << ReadFile(Dir("log") / "error_log");
  ASSERT_TRUE(WaitFor([&] { return Outputs().size() == 1; }, 10s));
  fs::path pdf = Outputs().front();
  // The queue's filters turn the text into outlines: look for the ink.
  auto ink = InkBox(pdf, 72);
  ASSERT_TRUE(ink);
  EXPECT_NEAR(ink->left, 72, 3);  // one inch in, at 300 dpi on the printer
  EXPECT_NEAR(ink->top, 72, 4);
  EXPECT_GT(ink->bottom, 72 + 300 * 72 / 600 - 4);  // the second text, half an inch lower
  auto size = PdfPageSize(pdf);
  EXPECT_NEAR(size.first, 210 / 25.4 * 72, 1.5);  // the custom paper of the receipt
  EXPECT_NEAR(size.second, 140 / 25.4 * 72, 1.5);
}

TEST_F(CupsTest, FailedReceiptLeavesNoJob) {
  EXPECT_EQ(RunReceipt("<OutTextDesc><OutText DefaultValue=\"前\" FontIndex=\"F1\"/>"
                       "<OutText DefaultValue=\"后\" FontIndex=\"NoSuchFont\"/></OutTextDesc>"),
            "打印文本数据时发生意外错误:\r\n选择的字体不存在。");
  EXPECT_EQ(Jobs(CUPS_WHICHJOBS_ALL), 0);
  EXPECT_TRUE(Outputs().empty());
}

}  // namespace
}  // namespace printing
