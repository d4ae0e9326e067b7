// The stand-in program as tests and the demo run it: free ports, a
// scenario file and a recording file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/testing/scoped_env.h"
#include "services/mz_divide_client.h"
#include "standin.h"

namespace {

// Reads whitespace-separated name and port pairs until one fails to parse. A file that can't be
// opened gives an empty map, and a repeated name keeps its last port.
std::map<std::string, int> ReadPorts(const std::filesystem::path& file) {
  std::map<std::string, int> ports;
  std::ifstream in(file);
  std::string name;
  int port;
  while (in >> name >> port) ports[name] = port;
  return ports;
}

TEST(StandinScenario, ReadsRules) {
  standins::Scenario scenario;
  std::string error;
  ASSERT_TRUE(scenario.Parse("# rules\n* delay 10\nDrugDivide refuse 3\nMZDivide.GetTrade malformed 01 ff\n"
                             "QELNDivide.DrugDivide normal\nCancelTrade drop\nGetPersonRedList answer 0 # route\n",
                             error));
  // The bare DrugDivide rule reaches MZDivide, while the QELNDivide.DrugDivide line overrides it
  // for that one service.
  EXPECT_EQ(scenario.For("MZDivide", "DrugDivide").action, standins::Action::Refuse);
  EXPECT_EQ(scenario.For("MZDivide", "DrugDivide").result, 3);
  EXPECT_EQ(scenario.For("QELNDivide", "DrugDivide").action, standins::Action::Normal);
  EXPECT_EQ(scenario.For("MZDivide", "GetTrade").bytes, (std::vector<std::uint8_t>{1, 0xff}));
  EXPECT_EQ(scenario.For("QELNDivide", "CancelTrade").action, standins::Action::Drop);
  // No rule names TradeNation, so the delay of 10 comes from the * line.
  EXPECT_EQ(scenario.For("NationDivide", "TradeNation").delayMs, 10);
  EXPECT_EQ(scenario.For("QELNDivide", "GetPersonRedList").action, standins::Action::Answer);
  // The trailing "# route" is cut off as a comment, so only "0" is left as the answer.
  EXPECT_EQ(scenario.For("QELNDivide", "GetPersonRedList").text, "0");
  EXPECT_FALSE(scenario.Parse("GetPersonRedList answer\n", error));  // answer with nothing
  EXPECT_FALSE(scenario.Parse("DrugDivide explode\n", error));
  // Must come before the next Parse, as error still holds the message for "DrugDivide explode",
  // the first line of its own text.
  EXPECT_NE(error.find("line 1"), std::string::npos);
  EXPECT_FALSE(scenario.Parse("X malformed 0g\n", error));
}

TEST(StandinProgram, ServesOnFreePortsRecordsAndFollowsTheScenarioFile) {
  platform::testing::TempWorld world;
  const auto portsFile = world.dir() / "ports";
  const auto recordFile = world.dir() / "record.jsonl";
  const auto scenarioFile = world.dir() / "scenario";
  std::ofstream(scenarioFile) << "CancelTrade refuse 5\n";
  // Programs land beside the tests.
  const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tuvak-ice-standins").string();
  auto started = platform::StartProgram(program,
                                        {"--mz", "0", "--scenario", scenarioFile.string(), "--record",
                                         recordFile.string(), "--ports-file", portsFile.string()},
                                        false);
  ASSERT_TRUE(started.started);
  // A failed ASSERT returns from the test at once, so a destructor ends and reaps the child on
  // every way out. It is declared after the started check, so pid is a real child, and before the
  // client, which is therefore destroyed first.
  struct Stop {
    int pid;
    ~Stop() {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  } stop{started.pid};

  // Waits at most 200 * 25 ms = 5 s. If the file never appears, ReadPorts returns an empty map and
  // the size check fails.
  for (int i = 0; i < 200 && !std::filesystem::exists(portsFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto ports = ReadPorts(portsFile);
  ASSERT_EQ(ports.size(), 1u);
  // A missing name would be inserted here with port 0 and fail the check.
  ASSERT_GT(ports["MZDivide"], 0);

  Ice::InitializationData data;
  data.properties = Ice::createProperties();
  data.properties->setProperty("MZDivide.Proxy", "MZDivide:tcp -p " + std::to_string(ports["MZDivide"]));
  // The proxy's endpoint names no host, so Ice takes it from this property.
  data.properties->setProperty("Ice.Default.Host", "127.0.0.1");
  int result = 0;
  std::wstring message;
  services::MZDivideClient client(data, result, message);
  ASSERT_EQ(result, 0);
  LCYB::StatInfoSeq messages;
  EXPECT_GT(client.GetServerDateTime(messages), 40000.0);
  // The 5 is the scenario file's "refuse 5" coming back as the call's result.
  EXPECT_EQ(client.CancelTrade(L"T", messages), 5) << (messages.empty() ? "" : platform::WideToUtf8(messages[0].text));
  EXPECT_TRUE(messages.empty());

  auto records = standins::ReadRecordFile(recordFile.string());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].operation, "GetServerDateTime");
  EXPECT_EQ(records[1].operation, "CancelTrade");
  EXPECT_EQ(records[1].service, "MZDivide");
  EXPECT_EQ(records[1].encoding, "1.0");
  EXPECT_TRUE(records[1].context.empty());
}

}  // namespace
