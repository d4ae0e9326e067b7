// What a client tells of each call: answered, never sent, or unknown. The
// engine leaves a trade pending on an unknown outcome and compensates only
// what it knows, so the line between them matters.

#include <gtest/gtest.h>

#include <memory>

#include "services/mz_divide_client.h"
#include "standin.h"

namespace {

using services::CallOutcome;
using standins::Rule;

class Outcome : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<standins::StandinServer>(std::map<std::string, int>{{standins::kMZDivide, 0}});
    client_ = MakeClient(server_->ProxyText(standins::kMZDivide));
  }
  void TearDown() override { services::OverrideInvocationTimeout(0); }

  static std::unique_ptr<services::MZDivideClient> MakeClient(const std::string& proxy) {
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    data.properties->setProperty("MZDivide.Proxy", proxy);
    int result = 0;
    std::wstring message;
    return std::make_unique<services::MZDivideClient>(data, result, message);
  }

  int Cancels() {
    int n = 0;
    for (const auto& r : server_->recorder().Records()) n += r.operation == "CancelTrade";
    return n;
  }

  std::unique_ptr<standins::StandinServer> server_;
  std::unique_ptr<services::MZDivideClient> client_;
};

TEST_F(Outcome, EachFaultOfTheServiceHasItsOutcome) {
  struct Case {
    const char* name;
    Rule rule;
    int result;
    CallOutcome outcome;
  } cases[] = {{"answered", Rule(), 2, CallOutcome::Answered},  // the stand-in holds no such trade
               {"refused", Rule::Refuse(7), 7, CallOutcome::Answered},
               {"dropped before acting", Rule::Drop(), -1, CallOutcome::Unknown},
               {"acted, reply lost", [] {
                  Rule r;
                  r.action = standins::Action::LoseReply;
                  return r;
                }(), -1, CallOutcome::Unknown},
               {"held past the time-out", Rule::Delay(600), -1, CallOutcome::Unknown}};
  services::OverrideInvocationTimeout(200);
  client_ = MakeClient(server_->ProxyText(standins::kMZDivide));
  for (const Case& c : cases) {
    server_->scenario().Set("MZDivide.CancelTrade", c.rule);
    LCYB::StatInfoSeq list;
    EXPECT_EQ(client_->CancelTrade(L"T", list), c.result) << c.name;
    EXPECT_EQ(client_->LastOutcome(), c.outcome) << c.name;
  }
}

TEST_F(Outcome, AServiceThatIsNotThereWasNeverSentAnything) {
  const std::string proxy = server_->ProxyText(standins::kMZDivide);
  server_.reset();
  client_ = MakeClient(proxy);
  LCYB::StatInfoSeq list;
  EXPECT_EQ(client_->CancelTrade(L"T", list), -1);
  EXPECT_EQ(client_->LastOutcome(), CallOutcome::NotSent);
  // No proxy at all: nothing goes out either.
  auto unconfigured = MakeClient("");
  EXPECT_EQ(unconfigured->CancelTrade(L"T", list), -1);
  EXPECT_EQ(unconfigured->LastOutcome(), CallOutcome::NotSent);
  // The next call that is answered says so.
}

TEST_F(Outcome, CountedFaultHitsOnlyItsRequestAndTheCountStartsWithTheRules) {
  LCYB::StatInfoSeq list;
  client_->CancelTrade(L"T", list);  // before the rules: not counted
  std::string error;
  ASSERT_TRUE(server_->scenario().Parse("@2 refuse 5\n", error)) << error;
  EXPECT_EQ(client_->CancelTrade(L"T", list), 2);
  EXPECT_EQ(client_->CancelTrade(L"T", list), 5);
  EXPECT_EQ(client_->CancelTrade(L"T", list), 2);
  EXPECT_EQ(client_->LastOutcome(), CallOutcome::Answered);
  // A lost reply: the service acted on the request (it is recorded).
  ASSERT_TRUE(server_->scenario().Parse("@1 lose\n", error)) << error;
  const int before = Cancels();
  EXPECT_EQ(client_->CancelTrade(L"T", list), -1);
  EXPECT_EQ(client_->LastOutcome(), CallOutcome::Unknown);
  EXPECT_EQ(Cancels(), before + 1);
}

TEST_F(Outcome, TheTimeOutSeamReachesAFixedEndpointTimeOut) {
  services::OverrideInvocationTimeout(150);
  // As the QELN client's fixed endpoint: five minutes.
  client_ = MakeClient(server_->ProxyText(standins::kMZDivide, "-t 300000"));
  server_->scenario().Set("MZDivide.CancelTrade", Rule::Delay(1500));
  LCYB::StatInfoSeq list;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->CancelTrade(L"T", list), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  EXPECT_EQ(client_->LastOutcome(), CallOutcome::Unknown);
}

}  // namespace
