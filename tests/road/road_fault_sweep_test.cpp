// Money, trade and card agree under every fault. The sweep confirms a QELN
// sale and an outpatient-route refund again and again, each time with one
// fault at one step: the stand-in services refuse call N, drop it before it
// is acted on, act on it and lose the reply, or hold it past the client's
// time-out and then act on it; the stand-in reader kit loses the card before
// exchange N, or loses the reply to exchange N with the card gone or still
// in. Then the card is put back and the HIS asks CommitTradeState_Drugstore.
// Each run is classed by the confirmation's answer (confirmed, failed,
// pending) and checked against what the services and the card hold at the
// end: money moved exactly when the trade is finished, and on the outpatient
// route exactly when the card holds the refund's treatment record.
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Trade.h"
#include "QELNTrade.h"
#include "platform/codepage.h"
#include "services/mz_divide_client.h"
#include "services/qeln_divide_client.h"
#include "tests/road/road_world.h"

namespace road {
namespace {

using Steps = std::vector<std::vector<std::string>>;

// The clients' time-out under the sweep, and how long a held request is
// held: past the time-out, landing before the state query. (A request held
// until after the state query could still move money on a trade the query
// settled: the services apply what arrives, so no client can prevent that.)
constexpr int kTimeoutMs = 600;
constexpr int kHoldMs = 1000;
constexpr int kQelnPort = 17007;
const char kPendingText[] = "该交易挂起";
const char kTreatmentFile[] = "DF0A/0F";

enum class Fault { Refuse, Drop, Lose, Hold, CardGone, CardLostGone, CardLost };

const char* Name(Fault f) {
  switch (f) {
    case Fault::Refuse: return "refuse";
    case Fault::Drop: return "drop";
    case Fault::Lose: return "lose";
    case Fault::Hold: return "hold";
    case Fault::CardGone: return "gone";
    case Fault::CardLostGone: return "lost-gone";
    case Fault::CardLost: return "lost";
  }
  return "";
}

bool OnCard(Fault f) { return f == Fault::CardGone || f == Fault::CardLostGone || f == Fault::CardLost; }

// The scenario line of a service fault at request n.
std::string ServiceRule(Fault f, int n) {
  const std::string at = "@" + std::to_string(n) + " ";
  switch (f) {
    case Fault::Refuse: return at + "refuse 1";
    case Fault::Drop: return at + "drop";
    case Fault::Lose: return at + "lose";
    case Fault::Hold: return at + "delay " + std::to_string(kHoldMs);
    default: return "";
  }
}

enum class Answered { Confirmed, Failed, Pending };

const char* Name(Answered a) {
  return a == Answered::Confirmed ? "confirmed" : a == Answered::Failed ? "failed" : "pending";
}

Answered Classify(const std::string& document) {
  if (document.find(R"(<state success="true")") != std::string::npos) return Answered::Confirmed;
  if (document.find(kPendingText) != std::string::npos) return Answered::Pending;
  return Answered::Failed;
}

// One world per route: the services keep every trade of the sweep, the card
// starts afresh with each session of his-console.
class Sweep {
 public:
  explicit Sweep(const std::string& baseScenario) : baseScenario_(baseScenario) {
    WriteCardKey(keys_.dir() / "card.pem", keys_.dir() / "card.pub.pem");
    Options options;
    options.simConfig = R"({"card": {"signing_key": ")" + (keys_.dir() / "card.pem").string() + R"("}})";
    options.iceScenario = baseScenario;
    options.environment = {{"TUVAK_SIM_FAULTS", (keys_.dir() / "faults.txt").string()},
                           {"TUVAK_TEST_INVOCATION_TIMEOUT_MS", std::to_string(kTimeoutMs)}};
    world_ = std::make_unique<RoadWorld>(options);
    services::OverrideInvocationTimeout(5000);
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    data.properties->setProperty("MZDivide.Proxy", "MZDivide:tcp -h 127.0.0.1 -p " +
                                                       std::to_string(world_->Port("MZDivide")));
    int result = 0;
    std::wstring message;
    mz_ = std::make_unique<services::MZDivideClient>(data, result, message);
    data = Ice::InitializationData();
    data.properties = Ice::createProperties();
    data.properties->setProperty("QELNDivide.Proxy",
                                 "QELNDivide:tcp -h 127.0.0.1 -p " + std::to_string(kQelnPort));
    qeln_ = std::make_unique<services::QELNDivideClient>(data, result, message);
  }

  RoadWorld& world() { return *world_; }
  services::MZDivideClient& mz() { return *mz_; }
  services::QELNDivideClient& qeln() { return *qeln_; }

  // Runs the steps with the fault armed just before step `armAt` and the
  // card put back and the services made well just before step `healAt`.
  std::vector<Answer> Run(const Steps& steps, const std::vector<std::string>& dialogs, size_t armAt, size_t healAt,
                          const Fault* fault, int n) {
    std::ofstream(world_->holder() / "dialogs.txt") << Lines(dialogs);
    std::ofstream(Faults()) << "";
    fs::remove(Faults().string() + ".fired");
    fired_ = false;
    auto answers = world_->Run(steps, [&](size_t step) {
      if (step == armAt) armedCalls_ = world_->IceCalls().size();
      if (step == healAt) confirmCalls_ = world_->IceCalls().size() - armedCalls_;
      if (!fault) return;
      if (step == armAt) {
        if (OnCard(*fault)) {
          std::ofstream(Faults()) << Name(*fault) << " " << n << "\n";
        } else {
          std::ofstream(Scenario()) << baseScenario_ << "\n" << ServiceRule(*fault, n) << "\n";
        }
      }
      if (step == healAt) {
        std::ofstream(Faults()) << "back\n";
        std::ofstream(Scenario()) << baseScenario_ << "\n";
        // A held request lands before the state query.
        if (*fault == Fault::Hold) std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
      }
    });
    if (fault && OnCard(*fault)) fired_ = fs::exists(Faults().string() + ".fired");
    return answers;
  }

  // Whether the last run's card fault took effect (the confirmation had an
  // exchange N).
  bool CardFaultFired() const { return fired_; }
  // The service requests the last run's confirmation step made.
  size_t ConfirmCalls() const { return confirmCalls_; }

 private:
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
  }
  fs::path Faults() const { return keys_.dir() / "faults.txt"; }
  fs::path Scenario() const { return world_->dir() / "ice-scenario.txt"; }

  platform::testing::TempWorld keys_;
  std::string baseScenario_;
  std::unique_ptr<RoadWorld> world_;
  std::unique_ptr<services::MZDivideClient> mz_;
  std::unique_ptr<services::QELNDivideClient> qeln_;
  bool fired_ = false;
  size_t armedCalls_ = 0, confirmCalls_ = 0;
};

const std::vector<std::string> kSaleDialogs = {"keys 123456 ok", "keys 123456 ok", "wait"};
const std::vector<std::string> kRefundDialogs = {"keys 123456 ok", "keys 123456 ok", "keys 123456 ok"};

Steps SaleSteps() {
  return {{"Open"},
          {"GetCardInfo"},
          {"GetPersonInfo_Drugstore", "@person-query.xml"},
          {"Divide_Drugstore", "@divide-info.xml"},
          {"Trade_Drugstore"},
          {"CommitTradeState_Drugstore", "{tradeno}"},
          {"Close"}};
}
constexpr size_t kSaleConfirm = 4, kSaleQuery = 5;

Steps RefundSteps(const std::string& saleNo) {
  return {{"Open"},
          {"GetPersonInfo_Drugstore", "@person-query.xml"},
          {"RefundmentDivide_Drugstore", saleNo, "李四"},
          {"Trade_Drugstore"},
          {"CommitTradeState_Drugstore", "{tradeno}"},
          {"Close"}};
}
constexpr size_t kRefundConfirm = 3, kRefundQuery = 4;

// The year's block of the card's treatment file (two equal blocks, each
// beginning with its year): the card library may lay the blocks in another
// order when it writes one, so the year's record is what is compared.
std::string YearRecord(const std::map<std::string, std::string>& files, const std::string& year) {
  auto it = files.find(kTreatmentFile);
  if (it == files.end()) return std::string();
  const std::string& hex = it->second;
  const size_t half = hex.size() / 2;
  for (size_t at : {size_t{0}, half})
    if (hex.compare(at, year.size(), year) == 0) return hex.substr(at, half);
  return std::string();
}

std::string Describe(const std::vector<Answer>& answers) {
  std::string text;
  for (const auto& a : answers) text += "== " + a.method + "\n" + a.document;
  return text;
}

// The QELN sale: one commit call decides; the service keeps the trade's
// state, finished (3) or void (below 0).
TEST(RoadFaultSweep, QelnSaleConfirmation) {
  Sweep sweep("# the QELN sale");
  // Without a fault: the requests of the confirmation, each swept below.
  const auto clean = sweep.Run(SaleSteps(), kSaleDialogs, kSaleConfirm, kSaleQuery, nullptr, 0);
  ASSERT_EQ(Classify(clean[kSaleConfirm].document), Answered::Confirmed) << Describe(clean);
  const int requests = static_cast<int>(sweep.ConfirmCalls());
  ASSERT_EQ(requests, 2);  // the server time, the commit

  int runs = 0;
  for (Fault fault : {Fault::Refuse, Fault::Drop, Fault::Lose, Fault::Hold}) {
    for (int n = 1; n <= requests; ++n) {
      SCOPED_TRACE(std::string(Name(fault)) + " at call " + std::to_string(n));
      const auto answers = sweep.Run(SaleSteps(), kSaleDialogs, kSaleConfirm, kSaleQuery, &fault, n);
      ASSERT_EQ(answers.size(), SaleSteps().size()) << Describe(answers);
      const std::string tradeno = Element(answers[3].document, "tradeno");
      ASSERT_EQ(tradeno.size(), 22u) << Describe(answers);
      const Answered answered = Classify(answers[kSaleConfirm].document);

      LCYBQELN::Trade trade{};
      LCYBQELN::StatInfoSeq list;
      ASSERT_EQ(sweep.qeln().GetBriefTrade(platform::Utf8ToWide(tradeno), trade, list), 0);
      const bool finished = trade.tradestate == 3;
      const std::string context = std::string("answered ") + Name(answered) + ", state " +
                                  std::to_string(trade.tradestate) + "\n" + Describe(answers);
      EXPECT_TRUE(finished || trade.tradestate < 0) << "unsettled: " << context;
      if (answered == Answered::Confirmed) {
        EXPECT_TRUE(finished) << context;
      }
      if (answered == Answered::Failed) {
        EXPECT_FALSE(finished) << context;
      }
      // A commit whose answer never came is pending, never a plain failure.
      if (n == 2 && fault != Fault::Refuse) {
        EXPECT_EQ(answered, Answered::Pending) << context;
      }
      // The state query settled it: the answer says so.
      EXPECT_NE(answers[kSaleQuery].document.find(R"(<state success="true")"), std::string::npos) << context;
      ++runs;
    }
  }
  EXPECT_EQ(runs, 8);
}

struct RefundState {
  int status = 0;
  bool moneyMoved = false;
};

RefundState Refund(Sweep& sweep, const std::string& tradeno) {
  LCYB::Trade trade{};
  LCYB::StatInfoSeq list;
  RefundState state;
  EXPECT_EQ(sweep.mz().GetTrade(platform::Utf8ToWide(tradeno), L"", trade, list), 0) << tradeno;
  state.status = trade.number2;
  auto it = trade.extension.find(L"standin.account");
  state.moneyMoved = it != trade.extension.end() && it->second == L"made";
  return state;
}

// The refund on the outpatient route: the card signs, the service commits,
// the account gets its part back, the trade is settled, the card takes the
// treatment, the service learns it. Money, trade and card must agree.
TEST(RoadFaultSweep, OutpatientRefundConfirmation) {
  Sweep sweep("GetPersonRedList answer 0\nRefundmentDivide answer 24.69");
  // The sale to refund, on the QELN route.
  std::ofstream(sweep.world().dir() / "ice-scenario.txt") << "# the QELN sale\n";
  const auto sale = sweep.Run({{"Open"},
                               {"GetCardInfo"},
                               {"GetPersonInfo_Drugstore", "@person-query.xml"},
                               {"Divide_Drugstore", "@divide-info.xml"},
                               {"Trade_Drugstore"},
                               {"Close"}},
                              kSaleDialogs, 99, 99, nullptr, 0);
  ASSERT_EQ(sale.size(), 6u) << Describe(sale);
  ASSERT_EQ(Classify(sale[4].document), Answered::Confirmed) << Describe(sale);
  const std::string saleNo = Element(sale[3].document, "tradeno");
  // Sale and refund are of the year 2000 (characters 11-12 of the number).
  const std::string untouched = YearRecord(CardFilesAtLastClose(ReadText(sweep.world().cardTrace())), "2000");

  // The card as a session starts: the refund's record of the year is not on it.
  std::ofstream(sweep.world().dir() / "ice-scenario.txt") << "GetPersonRedList answer 0\nRefundmentDivide answer 24.69\n";
  const auto clean = sweep.Run(RefundSteps(saleNo), kRefundDialogs, kRefundConfirm, kRefundQuery, nullptr, 0);
  ASSERT_EQ(clean.size(), RefundSteps(saleNo).size()) << Describe(clean);
  ASSERT_EQ(Classify(clean[kRefundConfirm].document), Answered::Confirmed) << Describe(clean);
  const std::string written = YearRecord(CardFilesAtLastClose(ReadText(sweep.world().cardTrace())), "2000");
  ASSERT_FALSE(untouched.empty());
  ASSERT_NE(written, untouched);
  const int requests = static_cast<int>(sweep.ConfirmCalls());
  // Server time, commit, the refunded trade, the account, the state, the
  // card status.
  ASSERT_EQ(requests, 6);
  ASSERT_EQ(Refund(sweep, Element(clean[2].document, "tradeno")).status, 3);
  ASSERT_TRUE(Refund(sweep, Element(clean[2].document, "tradeno")).moneyMoved);

  int runs = 0;
  std::map<std::string, int> classes;
  for (Fault fault : {Fault::Refuse, Fault::Drop, Fault::Lose, Fault::Hold, Fault::CardGone, Fault::CardLostGone,
                      Fault::CardLost}) {
    for (int n = 1; OnCard(fault) ? n < 200 : n <= requests; ++n) {
      SCOPED_TRACE(std::string(Name(fault)) + " at " + std::to_string(n));
      const auto answers = sweep.Run(RefundSteps(saleNo), kRefundDialogs, kRefundConfirm, kRefundQuery, &fault, n);
      ASSERT_EQ(answers.size(), RefundSteps(saleNo).size()) << Describe(answers);
      const std::string refundNo = Element(answers[2].document, "tradeno");
      ASSERT_EQ(refundNo.size(), 22u) << Describe(answers);
      ASSERT_NE(refundNo, saleNo);
      const Answered answered = Classify(answers[kRefundConfirm].document);
      const RefundState state = Refund(sweep, refundNo);
      const auto files = CardFilesAtLastClose(ReadText(sweep.world().cardTrace()));
      const std::string record = YearRecord(files, "2000");
      const bool cardWritten = record == written;
      EXPECT_TRUE(cardWritten || record == untouched) << "the card's record is neither: " << record;
      const bool finished = state.status == 3;
      const std::string context = std::string("answered ") + Name(answered) + ", status " +
                                  std::to_string(state.status) + ", money " + (state.moneyMoved ? "moved" : "kept") +
                                  ", card " + (cardWritten ? "written" : "as before") + "\n" + Describe(answers);
      EXPECT_TRUE(finished || state.status < 0) << "unsettled: " << context;
      EXPECT_EQ(state.moneyMoved, finished) << context;
      EXPECT_EQ(cardWritten, finished) << context;
      if (answered == Answered::Confirmed) {
        EXPECT_TRUE(finished) << context;
      }
      if (answered == Answered::Failed) {
        EXPECT_FALSE(finished) << context;
      }
      EXPECT_NE(answers[kRefundQuery].document.find(R"(<state success="true")"), std::string::npos) << context;
      ++classes[std::string(Name(answered)) + (finished ? "/finished" : "/void")];
      ++runs;
      // Every exchange of the confirmation with the card has had its fault.
      if (OnCard(fault) && !sweep.CardFaultFired()) break;
    }
  }
  EXPECT_GE(runs, 4 * 6 + 3 * 10);
  std::cout << "runs " << runs;
  for (const auto& [name, count] : classes) std::cout << ", " << name << " " << count;
  std::cout << std::endl;
}

}  // namespace
}  // namespace road
