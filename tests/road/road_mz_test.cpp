// The outpatient service's route over the counter road: a sale divided and
// confirmed on the QELN route, then its refund divided and confirmed on the
// outpatient (MZDivide) route, where the card signs the trade, the account
// gets its part back and the card takes the treatment and trade records.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/road/road_world.h"

namespace road {
namespace {

std::string Hex(const std::string& text) {
  std::string out;
  char two[3];
  for (unsigned char c : text) {
    std::snprintf(two, sizeof two, "%02X", c);
    out += two;
  }
  return out;
}

std::vector<std::string> Operations(const std::vector<standins::RequestRecord>& records, size_t from,
                                    const std::string& service) {
  std::vector<std::string> out;
  for (size_t i = from; i < records.size(); ++i)
    if (records[i].service == service) out.push_back(records[i].operation);
  return out;
}

const standins::RequestRecord* Find(const std::vector<standins::RequestRecord>& records, size_t from,
                                    const std::string& operation) {
  for (size_t i = from; i < records.size(); ++i)
    if (records[i].service == "MZDivide" && records[i].operation == operation) return &records[i];
  return nullptr;
}

struct StepCheck {
  std::string method;
  std::vector<std::string> holds;
};

void ExpectAnswers(const std::vector<Answer>& answers, const std::vector<StepCheck>& checks) {
  ASSERT_EQ(answers.size(), checks.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].method, checks[i].method);
    for (const auto& text : checks[i].holds)
      EXPECT_NE(answers[i].document.find(text), std::string::npos)
          << answers[i].method << " lacks " << text << ":\n" << answers[i].document;
  }
}

const std::string kOk = R"(<state success="true"/>)";
// The outpatient record of the year the sale's trade number names.
const char* const kTreatmentFile = "DF0A/0F";

// The refund's confirmation with the card's own key, and with a key the
// service does not know the card by.
struct RefundCase {
  const char* name;
  bool serviceKnowsTheCard;
  std::vector<std::string> tradeHolds;      // the confirmation's answer
  std::vector<std::string> mzCalls;         // the outpatient service's calls of the refund run
  std::string signature;                    // how the service found the card's signature
  bool cardWritten;
};

void PrintTo(const RefundCase& c, std::ostream* os) { *os << c.name; }

class RoadMz : public ::testing::TestWithParam<RefundCase> {};

TEST_P(RoadMz, RefundOfAQelnSaleOnTheOutpatientRoute) {
  const RefundCase& c = GetParam();
  platform::testing::TempWorld keys;
  const fs::path cardKey = keys.dir() / "card.pem", cardPublic = keys.dir() / "card.pub.pem";
  const fs::path otherKey = keys.dir() / "other.pem", otherPublic = keys.dir() / "other.pub.pem";
  WriteCardKey(cardKey, cardPublic);
  WriteCardKey(otherKey, otherPublic);
  Options options;
  options.simConfig = R"({"card": {"signing_key": ")" + cardKey.string() + R"("}})";
  options.signatureKey = (c.serviceKnowsTheCard ? cardPublic : otherPublic).string();
  // The sale's person is served on the QELN route.
  options.iceScenario = "# the sale: every answer as it comes";
  options.dialogs = {"keys 123456 ok", "keys 123456 ok", "wait", "keys 123456 ok", "keys 123456 ok"};
  RoadWorld world(options);

  const auto sale = world.Run({{"Open"},
                               {"GetCardInfo"},
                               {"GetPersonInfo_Drugstore", "@person-query.xml"},
                               {"Divide_Drugstore", "@divide-info.xml"},
                               {"Trade_Drugstore"},
                               {"Close"}});
  EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
  ExpectAnswers(sale, {{"Open", {kOk}},
                       {"GetCardInfo", {"<card_no>000000001234</card_no>"}},
                       {"GetPersonInfo_Drugstore", {kOk, "<personcount>100.00</personcount>"}},
                       {"Divide_Drugstore", {kOk, "<personcountpay>24.69</personcountpay>"}},
                       {"Trade_Drugstore", {kOk}},
                       {"Close", {kOk}}});
  ASSERT_EQ(sale.size(), 6u);
  const std::string tradeno = Element(sale[3].document, "tradeno");
  ASSERT_EQ(tradeno.size(), 22u) << sale[3].document;
  const auto saleFiles = CardFilesAtLastClose(ReadText(world.cardTrace()));
  const size_t saleCalls = world.IceCalls().size();
  // The QELN route leaves the outpatient service alone.
  EXPECT_TRUE(Operations(world.IceCalls(), 0, "MZDivide").empty());

  // The refund: the person read now puts the holder on the outpatient route,
  // and that service holds no trade of the sale: it refunds the account part.
  std::ofstream(world.dir() / "ice-scenario.txt") << "GetPersonRedList answer 0\nRefundmentDivide answer 24.69\n";
  const auto refund = world.Run({{"Open"},
                                 {"GetPersonInfo_Drugstore", "@person-query.xml"},
                                 {"RefundmentDivide_Drugstore", tradeno, "李四"},
                                 {"Trade_Drugstore"},
                                 {"Close"}});
  // A failure document answered (the rejected signature) makes his-console's status 1.
  const bool tradeFails = c.tradeHolds.front().find("success=\"false\"") != std::string::npos;
  EXPECT_EQ(world.consoleStatus(), tradeFails ? 1 : 0) << ReadText(world.dir() / "console.err");
  // The outpatient route's person document: the card's person with the
  // outpatient red list.
  ExpectAnswers(refund, {{"Open", {kOk}},
                         {"GetPersonInfo_Drugstore", {kOk, "<ic><card_no>000000001234</card_no>", "<net>"}},
                         // The refund is a trade of its own; its amounts go back.
                         {"RefundmentDivide_Drugstore",
                          {kOk, "<personcountpay>-24.69</personcountpay>", "<feeall>-24.69</feeall>"}},
                         {"Trade_Drugstore", c.tradeHolds},
                         {"Close", {kOk}}});

  const std::string refundNo = Element(refund[2].document, "tradeno");
  EXPECT_EQ(refundNo.size(), 22u);
  EXPECT_NE(refundNo, tradeno);
  const auto calls = world.IceCalls();
  EXPECT_EQ(Operations(calls, saleCalls, "MZDivide"), c.mzCalls);
  for (size_t i = saleCalls; i < calls.size(); ++i) EXPECT_EQ(calls[i].encoding, "1.0");
  if (const auto* r = Find(calls, saleCalls, "RefundmentDivide")) {
    EXPECT_EQ(r->arguments.at("tradeno"), tradeno);
    EXPECT_EQ(r->arguments.at("operator"), "李四");
  } else {
    ADD_FAILURE() << "no refund divide";
  }
  if (const auto* r = Find(calls, saleCalls, "CommitTrade")) {
    EXPECT_EQ(r->arguments.at("signature"), c.signature);
  } else {
    ADD_FAILURE() << "no commit";
  }
  // The refunded sale, looked up by the confirmation; after a refused commit
  // the rollback's look at the refund itself.
  if (const auto* r = Find(calls, saleCalls, "GetTrade")) {
    EXPECT_EQ(r->arguments.at("tradeno"), c.cardWritten ? tradeno : refundNo);
  }
  if (const auto* r = Find(calls, saleCalls, "MZGeneralDeal")) {
    EXPECT_EQ(r->arguments.at("business"), "3");  // back to the account
    EXPECT_EQ(r->arguments.at("PER_AMNT"), "24.69");
    EXPECT_EQ(r->arguments.at("ORI_BALANCE"), "100.00");
  }
  if (const auto* r = Find(calls, saleCalls, "SetTradeStateWithPersonalAccount"); r && c.cardWritten) {
    EXPECT_EQ(r->arguments.at("tradeno"), refundNo);
    EXPECT_EQ(r->arguments.at("tradestate"), "2");
    EXPECT_EQ(r->arguments.at("balance"), "12469");  // in cents
  }

  // The card: the sale left it as it was; a confirmed refund wrote the
  // year's treatment record and the trade record.
  auto refundFiles = CardFilesAtLastClose(ReadText(world.cardTrace()));
  std::set<std::string> changed;
  for (const auto& [name, hex] : refundFiles)
    if (!saleFiles.count(name) || saleFiles.at(name) != hex) changed.insert(name);
  if (c.cardWritten) {
    EXPECT_EQ(changed, (std::set<std::string>{"DF0A/10", kTreatmentFile}));
    EXPECT_EQ(refundFiles["DF0A/10"].rfind(Hex(refundNo), 0), 0u) << refundFiles["DF0A/10"];
    // Year 2000, one trade more.
    EXPECT_EQ(refundFiles[kTreatmentFile].rfind("200001", 0), 0u) << refundFiles[kTreatmentFile];
  } else {
    EXPECT_TRUE(changed.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Road, RoadMz,
    ::testing::Values(
        RefundCase{"SignedCommittedRefundedWritten", true,
                   {kOk, "<personcountaftersub>124.69</personcountaftersub>", "<certid>1122334455667788</certid>",
                    "<sign>"},
                   {"GetServerDateTime", "RefundmentDivide", "GetServerDateTime", "CommitTrade", "GetTrade",
                    "MZGeneralDeal", "SetTradeStateWithPersonalAccount", "WriteCardStatus"},
                   "verified", true},
        RefundCase{"SignatureTheServiceRejects", false, {R"(<state success="false")"},
                   // Not committed: the rollback finds the trade and voids it, the
                   // failure is reported.
                   {"GetServerDateTime", "RefundmentDivide", "GetServerDateTime", "CommitTrade", "GetTrade",
                    "SetTradeStateWithPersonalAccount", "RecordClientErrorInfo"},
                   "rejected",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace road
