// The card exports over the local reader service (its stand-in): a service
// that is not there, a connection that drops and a service that answers
// -602 give the terminal's own message, without a suffix, and the code.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/library_state.h"
#include "card/person_read.h"
#include "card/readers/ice_wrapper.h"
#include "card/readers/tests/reader_service_port.h"
#include "card/terminal_auth.h"
#include "card/tests/card_flow_world.h"
#include "card_standin.h"
#include "platform/codepage.h"

namespace chip::testing {
namespace {

void SetPort(int port) { SetReaderServicePort(std::to_string(port)); }

// The terminal as the library leaves it when it found the service installed.
struct ServiceInstalled {
  ServiceInstalled() { Terminal().readerServicePresent = true; }
  ~ServiceInstalled() { Terminal().readerServicePresent = false; }
};

TEST(ReaderServiceMessagesTest, OpenAndPersonReadGiveTheServiceMessageAndItsCode) {
  using standins::CardStandinServer;
  using standins::Rule;
  struct Row {
    const char* name;
    bool atRead;  // false: the open fails; true: the open succeeds, the person read fails
    std::function<void(CardStandinServer&)> fault;
    int result;
  };
  const auto set = [](const char* operation, Rule rule) {
    return [operation, rule](CardStandinServer& s) {
      s.scenario().Set(std::string("ReaderService.") + operation, rule);
    };
  };
  const auto gone = [](CardStandinServer&) { SetPort(ClosedPort()); };
  const std::vector<Row> rows = {
      {"open, no service", false, gone, kIceNoService},
      {"open, connection dropped", false, set("TvkCardReaderOpen", Rule::Drop()), kIceCallFailed},
      {"open, the service answers -602", false, set("TvkCardReaderOpen", Rule::Refuse(-602)),
       kIceUnknownFailure},
      {"read, the service gone", true, gone, kIceNoService},
      {"read, connection dropped at the reset", true, set("TvkICCReset", Rule::Drop()),
       kIceCallFailed},
      {"read, the service answers -602 to the reset", true, set("TvkICCReset", Rule::Refuse(-602)),
       kIceUnknownFailure},
  };
  const std::string serviceMessage = platform::Utf8ToAnsi(u8"请检查读卡器服务程序是否正常！");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CardWorld world;
    ServiceInstalled installed;
    CardStandinServer server(std::map<std::string, int>{{standins::kReaderService, 0}});
    {
      std::lock_guard<std::mutex> lock(server.simulatorMutex());
      server.simulator().psam().image().newGeneration = false;
    }
    SetPort(server.Port(standins::kReaderService));

    if (!row.atRead) row.fault(server);
    int handle = 0;
    std::string terminalNo, message;
    const int opened = OpenCardDevice("2", &handle, &terminalNo, &message);
    if (!row.atRead) {
      EXPECT_EQ(row.result, opened);
      EXPECT_EQ(serviceMessage, message);
      EXPECT_EQ(nullptr, Terminal().reader());
      continue;
    }
    ASSERT_EQ(0, opened) << message;
    row.fault(server);
    CardPersonInfo person;
    message.clear();
    EXPECT_EQ(row.result, ReadCardPersonInfo(&person, &message));
    EXPECT_EQ(serviceMessage, message);
  }
}

}  // namespace
}  // namespace chip::testing
