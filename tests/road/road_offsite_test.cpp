// The off-site sale on the road: his-console drives the installed component
// through a card-less sale of a person insured in another region (QR code,
// class, entitlements, division, trade, receipt, check, a new entitlement
// query, full refund) and through a trade that gets no answer and is settled
// with the rollback, against the stand-in national and credential services.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/road/road_world.h"

namespace {

using road::Answer;
using road::Options;
using road::RoadWorld;
using Steps = std::vector<std::vector<std::string>>;

// The counter's own settings reach the off-site and credential stand-ins.
Options OffsiteOptions() {
  Options options;
  options.iceScenario = "# answered normally";
  return options;
}

const std::string* Find(const std::vector<Answer>& answers, const std::string& method, int nth = 0) {
  for (const auto& a : answers)
    if (a.method == method && nth-- == 0) return &a.document;
  return nullptr;
}

std::vector<std::string> Operations(const RoadWorld& world, const std::string& service) {
  std::vector<std::string> operations;
  for (const auto& r : world.IceCalls())
    if (r.service == service) operations.push_back(r.operation);
  return operations;
}

TEST(RoadOffsite, ACardlessOffsiteSaleAndItsRefund) {
  RoadWorld world(OffsiteOptions());
  const auto answers = world.Run(Steps{{"Open"},
                                       {"GetPersonClass_Multimedia", "@multimedia-qr.xml"},
                                       {"GetPersonInfoNation_Multimedia", "@multimedia-qr.xml"},
                                       {"DivideNation", "@nation-divide-info.xml"},
                                       {"TradeNation", "@nation-divide-info.xml"},
                                       {"TuvakReceiptNation", "@nation-receipt-query.xml"},
                                       {"TradeCheckNation", "@nation-trade-check.xml"},
                                       {"GetPersonInfoNation_Multimedia", "@multimedia-qr.xml"},
                                       {"RefundmentTradeAllNation", "@nation-refund-info.xml"},
                                       {"Close"}});
  EXPECT_EQ(world.consoleStatus(), 0) << road::ReadText(world.dir() / "console.err");
  for (const auto& a : answers) {
    if (a.method == "Open" || a.method == "Close") continue;
    EXPECT_NE(a.document.find("success=\"true\""), std::string::npos) << a.method << "\n" << a.document;
  }

  const std::string* cls = Find(answers, "GetPersonClass_Multimedia");
  ASSERT_NE(cls, nullptr);
  EXPECT_NE(cls->find("<card_class>2</card_class>"), std::string::npos) << *cls;
  const std::string* person = Find(answers, "GetPersonInfoNation_Multimedia");
  ASSERT_NE(person, nullptr);
  EXPECT_NE(person->find("<id_no>110101198005061234</id_no>"), std::string::npos) << *person;
  EXPECT_NE(person->find("<AreaCode>110000</AreaCode>"), std::string::npos) << *person;
  const std::string* trade = Find(answers, "TradeNation");
  ASSERT_NE(trade, nullptr);
  EXPECT_NE(trade->find("<feeall>25.00</feeall>"), std::string::npos) << *trade;
  EXPECT_NE(trade->find("FundCode=\"310\""), std::string::npos) << *trade;
  const std::string* check = Find(answers, "TradeCheckNation");
  ASSERT_NE(check, nullptr);
  EXPECT_NE(check->find("<checkflag>1</checkflag>"), std::string::npos) << *check;
  const std::string* refund = Find(answers, "RefundmentTradeAllNation");
  ASSERT_NE(refund, nullptr);
  EXPECT_NE(refund->find("<feeall>-25.00</feeall>"), std::string::npos) << *refund;

  // One credential lookup: the second entitlement query reuses it.
  EXPECT_EQ(Operations(world, "CountryDiagDivide"),
            (std::vector<std::string>{"GetPersonRedList", "GetServerDateTime", "GetServerDateTime",
                                      "GetServerDateTime"}));
  EXPECT_EQ(Operations(world, "NationDivide"),
            (std::vector<std::string>{"GetPersonInfoNation", "DivideNation", "TradeNation", "GetTradeNation",
                                      "TradeCheckNation", "GetPersonInfoNation", "RefundmentTradeAllNation"}));
  std::ifstream pdf(world.receiptPdf());
  std::string head(4, '\0');
  pdf.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF") << "no receipt printed";

  // The receipt: the card number the service gave the person, the drug line
  // of the 318 form (no unit price) with its amount as money, and the print
  // request's organisation type.
  const std::string receipt = world.receiptText();
  EXPECT_TRUE(std::regex_search(receipt, std::regex("社保卡号： +N11010119 "))) << receipt;
  EXPECT_TRUE(std::regex_search(receipt, std::regex("项目/规格 +数量 +金额 +类别"))) << receipt;
  EXPECT_TRUE(std::regex_search(receipt, std::regex("2/盒 +25\\.00 +无自付"))) << receipt;
  EXPECT_EQ(receipt.find("25.0000"), std::string::npos) << receipt;
  EXPECT_EQ(receipt.find("单价"), std::string::npos) << receipt;
  EXPECT_TRUE(std::regex_search(receipt, std::regex("机构类型： +定点零售药店 "))) << receipt;
}

TEST(RoadOffsite, ATradeWithoutAnswerIsSettledByTheRollback) {
  Options options = OffsiteOptions();
  options.iceScenario = "NationDivide.TradeNation drop";
  RoadWorld world(options);
  const auto answers = world.Run(Steps{{"GetPersonInfoNation_Multimedia", "@multimedia-qr.xml"},
                                       {"TradeNation", "@nation-divide-info.xml"},
                                       {"CommitTradeStateNation", "@nation-trade-check.xml"}});
  // The unanswered trade is a failure document: his-console says so in its status.
  EXPECT_EQ(world.consoleStatus(), 1) << road::ReadText(world.dir() / "console.err");
  const std::string* trade = Find(answers, "TradeNation");
  ASSERT_NE(trade, nullptr);
  EXPECT_NE(trade->find("success=\"false\""), std::string::npos) << *trade;
  EXPECT_NE(trade->find("该交易挂起，请手动调用交易查询及回退接口。"), std::string::npos) << *trade;
  const std::string* commit = Find(answers, "CommitTradeStateNation");
  ASSERT_NE(commit, nullptr);
  EXPECT_NE(commit->find("<tradestate>CANCEL</tradestate>"), std::string::npos) << *commit;
  // Nothing was undone behind the HIS's back.
  const auto nation = Operations(world, "NationDivide");
  EXPECT_EQ(std::count(nation.begin(), nation.end(), "RefundmentTradeAllNation"), 0);
  EXPECT_EQ(std::count(nation.begin(), nation.end(), "CommitTradeStateNation"), 1);
}

// What a stand-in recorded of each call: service, operation and, for
// MZGeneralDeal, the business (the envelope's type at the national service).
std::vector<std::string> Calls(const std::vector<standins::RequestRecord>& records) {
  std::vector<std::string> calls;
  for (const auto& r : records) {
    std::string call = r.service + " " + r.operation;
    for (const char* key : {"businessName", "request.BusinessType"})
      if (r.arguments.count(key) && !r.arguments.at(key).empty()) call += " " + r.arguments.at(key);
    calls.push_back(call);
  }
  return calls;
}

// A pharmacy with a new-generation PSAM reads a card of another region and
// then settles an off-site sale: the card library's online authorisation,
// card cryptogram and card check and the component's off-site calls reach
// the same two stand-ins, through the counter's two settings.
TEST(RoadOffsite, TheCardLibraryAndTheComponentShareTheTwoServices) {
  Options options = OffsiteOptions();
  // The card's identification code names region 35.
  options.simConfig = R"({"psam": {"new_generation": true},
                          "card": {"other_region": true,
                                   "records": {"MF/05/01": "3501004431353630303030303030303100"}}})";
  options.pharmecy["ZEBUseSoftKB"] = "1";
  RoadWorld world(options);
  const auto answers = world.Run(Steps{{"Open"},
                                       {"GetCardInfo"},
                                       {"GetPersonClass_Multimedia", "@multimedia-qr.xml"},
                                       {"GetPersonInfoNation_Multimedia", "@multimedia-qr.xml"},
                                       {"DivideNation", "@nation-divide-info.xml"},
                                       {"TradeNation", "@nation-divide-info.xml"},
                                       {"Close"}});
  EXPECT_EQ(world.consoleStatus(), 0) << road::ReadText(world.dir() / "console.err");
  ASSERT_EQ(answers.size(), 7u);
  for (const auto& a : answers)
    EXPECT_NE(a.document.find("success=\"true\""), std::string::npos) << a.method << "\n" << a.document;
  // The card passed the online authentication the service's cryptogram made.
  const std::string* card = Find(answers, "GetCardInfo");
  ASSERT_NE(card, nullptr);
  EXPECT_NE(card->find("<id_no>370102199001011234</id_no>"), std::string::npos) << *card;
  const std::string* trade = Find(answers, "TradeNation");
  ASSERT_NE(trade, nullptr);
  EXPECT_NE(trade->find("<feeall>25.00</feeall>"), std::string::npos) << *trade;

  EXPECT_EQ(Calls(world.CardServiceCalls()),
            (std::vector<std::string>{"CountryDiagDivide ice_isA", "CountryDiagDivide MZGeneralDeal GET_HOSPCODE",
                                      "CountryDiagDivide ice_isA", "CountryDiagDivide MZGeneralDeal POWER_ON_AUTH",
                                      "NationDivide ice_isA", "NationDivide MZGeneralDeal 028", "NationDivide ice_isA",
                                      "NationDivide MZGeneralDeal 015"}));
  EXPECT_EQ(Calls(world.IceCalls()),
            (std::vector<std::string>{"CountryDiagDivide GetPersonRedList", "CountryDiagDivide GetServerDateTime",
                                      "CountryDiagDivide GetServerDateTime", "NationDivide GetPersonInfoNation",
                                      "NationDivide DivideNation", "NationDivide TradeNation"}));
  for (const auto& r : world.CardServiceCalls()) EXPECT_EQ(r.encoding, "1.0") << r.operation;
}

}  // namespace
