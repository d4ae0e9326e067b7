// Stand-in for the outpatient settlement service (LCYB::MZDivide).

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <cwchar>

#include "Trade.h"
#include "answer.h"
#include "card_signature.h"
#include "standin.h"
#include "platform/codepage.h"

namespace standins {

namespace {

using namespace LCYB;

void Note(const char* name, const std::wstring& value) { NoteArgument(name, platform::WideToUtf8(value)); }
void Note(const char* name, long long value) { NoteArgument(name, std::to_string(value)); }

// A stored trade's extension entry that scripts the answer to the
// cancellation of its account operation ("2" or "4"): the DEDUCTION_FLAG to
// give, or the empty text for an empty reply.
const std::wstring kCancelScript = L"standin.cancelFlag";
// A stored trade's extension entry: the state of its account operation,
// "made" (the account moved) or "cancelled" (moved back, or refused for
// good once the trade was cancelled). A trade without it that stands
// settled (status 2) was put here as settled, its account operation made.
const std::wstring kAccountState = L"standin.account";

// The trade status the service keeps (member 40): divided, committed,
// settled with the account, finished; and the void states.
constexpr int kDivided = 0;
constexpr int kCommitted = 1;
constexpr int kSettled = 2;
constexpr int kFinished = 3;

// Result and message of a request the service turns down.
int Refuse(StatInfoSeq& messages, const wchar_t* text, int result = 1) {
  StatInfo message;
  message.level = 2;
  message.code = 9003;
  message.text = text;
  messages.push_back(message);
  return result;
}

bool AccountMade(const Trade& trade) {
  auto it = trade.extension.find(kAccountState);
  if (it != trade.extension.end()) return it->second == L"made";
  return trade.number2 == kSettled || trade.number2 == kFinished;
}

class MZDivideServant : public MZDivide {
 public:
  Ice::Double GetServerDateTime(const Ice::Current&) override { return NowOleDate(); }

  Ice::Int GetPersonRedList(const std::wstring&, Ice::Int, const std::wstring&, Ice::Int, const std::wstring&,
                            const std::wstring&, Ice::Double, RedListInfo& redlist, Ice::Int& number3,
                            Ice::Double& amount2, StatInfoSeq& messages, const Ice::Current&) override {
    return Answer(
        "GetPersonRedList", messages, [&] { redlist.personcount = 100.0; }, redlist, number3, amount2);
  }

  Ice::Int GetTreatment(const std::wstring&, const std::wstring&, TreatmentSeq& treatments, StatInfoSeq& messages,
                        const Ice::Current&) override {
    return Answer("GetTreatment", messages, [&] {
      Treatment t = Treatment();
      t.year = 2024;
      treatments.push_back(t);
    });
  }

  Ice::Int DrugDivide(const Trade& request, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return EchoAndKeep("DrugDivide", request, result, messages, trades_);
  }

  Ice::Int ExRecipeDivide(const Trade& request, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return EchoAndKeep("ExRecipeDivide", request, result, messages, trades_);
  }

  // A refund is a trade of its own: a new trade number whose characters
  // 11-12 name the year of the refunded trade's treatment record, the
  // refunded trade's number as its payment serial, and the amounts with a
  // minus sign. A trade divided by another service is known by the
  // scenario's answer, which names its account part; the service then keeps
  // that trade too, as finished, so that the refund can look it up.
  Ice::Int RefundmentDivide(const std::wstring& tradeno, const std::wstring& hosp, const std::wstring& tradeOperator,
                            const Person& person, const Treatment& treatment, Trade& result, StatInfoSeq& messages,
                            const Ice::Current&) override {
    Note("tradeno", tradeno);
    Note("operator", tradeOperator);
    result = Trade();
    int refused = 0;
    if (Refused(refused, messages, "RefundmentDivide")) return refused;
    const std::string accountPart = AnswerText(kMZDivide, "RefundmentDivide");
    Trade refunded = trades_.Stored(tradeno);
    if (refunded.tradeno.empty()) {
      if (accountPart.empty()) return Refuse(messages, L"替身服务：没有要退费的交易", 2);
      refunded.tradeno = tradeno;
      refunded.personcountpay = std::strtod(accountPart.c_str(), nullptr);
      refunded.feeall = refunded.personcountpay;
      refunded.buymode = L"2";
      refunded.number2 = kFinished;
      refunded.accsubtractsn = L"ACC-" + tradeno;
      refunded.exchangedate = NowOleDate();
      refunded.person = person;
      trades_.Keep(tradeno, refunded);
    } else if (refunded.number2 != kFinished) {
      return Refuse(messages, L"替身服务：该交易未完成，不能退费");
    }
    result.tradeno = NewTradeNumber(treatment.year);
    result.psysn = tradeno;
    result.trademicode = hosp;
    result._cpp_operator = tradeOperator;
    result.tradedate = refunded.tradedate;
    result.person = person;
    if (result.person.redlist.text4.empty()) result.person.redlist.text4 = L"1";
    if (result.person.redlist.personcount == 0) result.person.redlist.personcount = kStandinBalance;
    result.personcountpay = -refunded.personcountpay;
    result.cash = -refunded.cash;
    result.feeall = -refunded.feeall;
    result.buymode = refunded.buymode.empty() ? L"2" : refunded.buymode;
    result.treatmentBefore = treatment;
    // The refund counts among the year's trades and takes its amount back
    // from the year's insurance cost.
    result.treatmentAfter = treatment;
    result.treatmentAfter.tradecount = treatment.tradecount + 1;
    result.treatmentAfter.feein = treatment.feein + result.feeall;
    result.number2 = kDivided;
    trades_.Keep(result.tradeno, result);
    return 0;
  }

  // With a signature key in the scenario, a trade whose card signature does
  // not verify over the signed text is not committed.
  Ice::Int CommitTrade(const std::wstring& tradeno, const std::wstring& certid, const std::wstring& sign,
                       const std::wstring& signedText, Ice::Double& amount1, Ice::Double& amount2,
                       StatInfoSeq& messages, const Ice::Current&) override {
    amount1 = 0;
    amount2 = 0;
    int result = 0;
    if (Refused(result, messages, "CommitTrade")) return result;
    const std::string key = CurrentScenario() ? CurrentScenario()->SignatureKey() : std::string();
    if (!key.empty()) {
      const bool verified = CardSignatureMatches(key, platform::WideToNarrow(signedText), platform::WideToNarrow(sign));
      NoteArgument("signature", verified ? "verified" : "rejected");
      if (!verified) {
        StatInfo message;
        message.level = 2;
        message.code = 9002;
        message.text = L"替身服务：交易签名验证失败";
        messages.push_back(message);
        return 1;
      }
    }
    return trades_.Update(tradeno, [&](Trade& trade) {
      if (trade.tradeno.empty()) return Refuse(messages, L"替身服务：没有该交易", 2);
      if (trade.number2 != kDivided) return Refuse(messages, L"替身服务：该交易不能提交");
      trade.certid = certid;
      trade.sign = sign;
      trade.beforesigninfo = signedText;
      trade.number2 = kCommitted;
      amount2 = NowOleDate();
      trade.exchangedate = amount2;
      return 0;
    });
  }

  // The trade becomes finished, whatever its state (the service checks no
  // order); asking again changes nothing (the operation is idempotent).
  Ice::Int WriteCardStatus(const std::wstring& tradeno, const std::wstring&, const std::wstring&,
                           StatInfoSeq& messages, const Ice::Current&) override {
    Note("tradeno", tradeno);
    messages.clear();
    int refused = 0;
    if (Refused(refused, messages, "WriteCardStatus")) return refused;
    return trades_.Update(tradeno, [&](Trade& trade) {
      if (trade.tradeno.empty()) return Refuse(messages, L"替身服务：没有该交易", 2);
      trade.number2 = kFinished;
      return 0;
    });
  }

  // Only a division still waiting for its confirmation can be cancelled.
  Ice::Int CancelTrade(const std::wstring& tradeno, const Ice::Current&) override {
    Note("tradeno", tradeno);
    StatInfoSeq unused;
    int refused = 0;
    if (Refused(refused, unused, "CancelTrade")) return refused;
    return trades_.Update(tradeno, [&](Trade& trade) {
      if (trade.tradeno.empty()) return 2;
      if (trade.number2 != kDivided) return 1;
      trade.number2 = -3;
      return 0;
    });
  }

  Ice::Int ReTuvakReceipt(const std::wstring& tradeno, const std::wstring&, const std::wstring&, Trade& result,
                          StatInfoSeq& messages, const Ice::Current&) override {
    return Answer(
        "ReTuvakReceipt", messages, [&] { result = trades_.Stored(tradeno); }, result);
  }

  Ice::Int StopService(std::wstring& text1, const Ice::Current&) override {
    text1.clear();
    return 0;
  }

  Ice::Int GetPosState(const std::wstring&, const std::wstring&, bool& flag1, StatInfoSeq& messages,
                       const Ice::Current&) override {
    return Answer(
        "GetPosState", messages, [&] { flag1 = true; }, flag1);
  }

  Ice::Int GetVersion(std::wstring& version, const Ice::Current&) override {
    version = L"3.3-standin";
    return 0;
  }

  Ice::Int RecordClientErrorInfo(const ClientErrorInfo&, std::wstring& reply, const Ice::Current&) override {
    return OkOrRefused<StatInfoSeq>("RecordClientErrorInfo", reply);
  }

  Ice::Int GetTradeList(const std::wstring&, StringSeq& texts, const Ice::Current&) override {
    for (auto& key : trades_.Keys()) texts.push_back(std::move(key));
    return 0;
  }

  Ice::Int GetTrade(const std::wstring& tradeno, const std::wstring&, Trade& result, StatInfoSeq& messages,
                    const Ice::Current&) override {
    Note("tradeno", tradeno);
    result = Trade();
    messages.clear();
    int refused = 0;
    if (Refused(refused, messages, "GetTrade")) return refused;
    result = trades_.Stored(tradeno);
    if (result.tradeno.empty()) {
      result = Trade();
      return Refuse(messages, L"替身服务：没有该交易", 2);
    }
    return 0;
  }

  // The account business: a password check passes; a deduction ("1") or a
  // refund ("3") moves the account of the trade; a cancellation ("2", "4")
  // moves it back when it moved. Each is applied as it arrives, whatever
  // the trade's state: the service checks no order. The reply reports the
  // balance after it, unless the scenario's answer says otherwise:
  // "balance=<text>" reports that text ("balance=" an empty one),
  // "no-balance" leaves the key out.
  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const std::wstring&,
                         const StringMap& request, StringMap& reply, StatInfoSeq& messages,
                         const Ice::Current&) override {
    Note("business", business);
    for (const auto& [name, value] : request) Note(platform::WideToUtf8(name).c_str(), value);
    reply.clear();
    messages.clear();
    int refused = 0;
    if (Refused(refused, messages, "MZGeneralDeal")) return refused;
    if (business == L"PRO_ACC_CHECKPASSWORD") {
      reply[L"IsCorrect"] = L"1";
      reply[L"RetryCount"] = L"3";
      reply[L"FAIL_REASON"] = L"";
      return 0;
    }
    auto text = [&](const wchar_t* key) {
      auto it = request.find(key);
      return it == request.end() ? std::wstring() : it->second;
    };
    const double before = std::wcstod(text(L"ORI_BALANCE").c_str(), nullptr);
    const double amount = std::wcstod(text(L"PER_AMNT").c_str(), nullptr);
    const bool cancel = business == L"2" || business == L"4";
    const std::string balanceShape = AnswerText(kMZDivide, "MZGeneralDeal");
    return trades_.Update(text(L"PAYSN"), [&](Trade& trade) {
      if (trade.tradeno.empty()) return Refuse(messages, L"替身服务：没有该交易", 2);
      std::wstring flag = L"1";
      double after = before;
      if (cancel) {
        auto script = trade.extension.find(kCancelScript);
        if (script != trade.extension.end()) {
          if (script->second.empty()) return 0;
          flag = script->second;
        }
        // Only a cancelled operation ("1") moves the account back.
        if (flag == L"1") {
          if (AccountMade(trade)) after = business == L"2" ? before + amount : before - amount;
          trade.extension[kAccountState] = L"cancelled";
        }
      } else {
        after = business == L"1" ? before - amount : before + amount;
        trade.extension[kAccountState] = L"made";
        trade.accsubtractsn = L"ACC-" + trade.tradeno;
      }
      wchar_t balance[64];
      std::swprintf(balance, 64, L"%.2f", after);
      reply[L"DEDUCTION_FLAG"] = flag;
      reply[L"BANLANCE"] = balance;
      if (balanceShape == "no-balance") {
        reply.erase(L"BANLANCE");
      } else if (balanceShape.rfind("balance=", 0) == 0) {
        reply[L"BANLANCE"] = platform::Utf8ToWide(balanceShape.substr(8));
      }
      return 0;
    });
  }

  // The stored trade takes the state as its status.
  Ice::Int SetTradeStateWithPersonalAccount(const std::wstring& tradeno, Ice::Int tradestate, Ice::Double,
                                            Ice::Double balance, Ice::Double, StatInfoSeq& messages,
                                            const Ice::Current&) override {
    Note("tradeno", tradeno);
    Note("tradestate", tradestate);
    Note("balance", std::llround(balance * 100));
    messages.clear();
    int refused = 0;
    if (Refused(refused, messages, "SetTradeStateWithPersonalAccount")) return refused;
    // Any trade it holds takes the state as it arrives: the service checks
    // no order.
    return trades_.Update(tradeno, [&](Trade& trade) {
      if (trade.tradeno.empty()) return Refuse(messages, L"替身服务：没有该交易", 2);
      trade.number2 = tradestate;
      return 0;
    });
  }

  Ice::Int ProcessCommonBizByXml(const std::wstring&, const std::wstring& request, const std::wstring&,
                                 std::wstring& reply, std::wstring& text2, const Ice::Current&) override {
    StatInfoSeq unused;
    return Answer(
        "ProcessCommonBizByXml", unused,
        [&] {
          reply = request;
          text2.clear();
        });
  }

 private:
  // "RF", eight zeros, the year's last two digits, a ten-digit count.
  std::wstring NewTradeNumber(int year) {
    wchar_t number[32];
    std::swprintf(number, 32, L"RF00000000%02d%010d", ((year % 100) + 100) % 100, ++refundCount_);
    return number;
  }

  TradeBook<Trade> trades_;
  std::atomic<int> refundCount_{0};
};

}  // namespace

Ice::ObjectPtr MakeMZDivideServant() { return new MZDivideServant; }

}  // namespace standins
