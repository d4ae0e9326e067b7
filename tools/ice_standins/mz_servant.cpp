// Stand-in for the outpatient settlement service (LCYB::MZDivide).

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

  Ice::Int RefundmentDivide(const std::wstring& tradeno, const std::wstring&, const std::wstring& tradeOperator,
                            const Person& person, const Treatment& treatment, Trade& result, StatInfoSeq& messages,
                            const Ice::Current&) override {
    Note("tradeno", tradeno);
    Note("operator", tradeOperator);
    return Answer(
        "RefundmentDivide", messages,
        [&] {
          result = trades_.Stored(tradeno);
          result.tradeno = tradeno;
          result._cpp_operator = tradeOperator;
          result.person = person;
          result.treatmentBefore = treatment;
          // A trade divided by another service: the scenario's answer names
          // its account part, which goes back to the account whole; the
          // refund counts among the year's trades.
          const std::string accountPart = AnswerText(kMZDivide, "RefundmentDivide");
          if (!accountPart.empty()) {
            result.psysn = tradeno;
            result.personcountpay = std::strtod(accountPart.c_str(), nullptr);
            result.feeall = result.personcountpay;
            result.treatmentAfter = treatment;
            result.treatmentAfter.tradecount = treatment.tradecount + 1;
            if (result.person.redlist.text4.empty()) result.person.redlist.text4 = L"1";
            if (result.person.redlist.personcount == 0) result.person.redlist.personcount = kStandinBalance;
          }
        },
        result);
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
    trades_.Update(tradeno, [&](Trade& trade) {
      trade.certid = certid;
      trade.sign = sign;
      trade.beforesigninfo = signedText;
    });
    return 0;
  }

  Ice::Int WriteCardStatus(const std::wstring& tradeno, const std::wstring&, const std::wstring&,
                           StatInfoSeq& messages, const Ice::Current&) override {
    Note("tradeno", tradeno);
    return Answer("WriteCardStatus", messages, [] {});
  }

  Ice::Int CancelTrade(const std::wstring& tradeno, const Ice::Current&) override {
    Note("tradeno", tradeno);
    StatInfoSeq unused;
    return Answer("CancelTrade", unused, [] {});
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
    return Answer(
        "GetTrade", messages, [&] { result = trades_.Stored(tradeno); }, result);
  }

  // The account business: a password check passes, a deduction or a
  // reversal is done and reports the balance after it.
  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const std::wstring&,
                         const StringMap& request, StringMap& reply, StatInfoSeq& messages,
                         const Ice::Current&) override {
    Note("business", business);
    for (const auto& [name, value] : request) Note(platform::WideToUtf8(name).c_str(), value);
    return Answer("MZGeneralDeal", messages, [&] {
      if (business == L"PRO_ACC_CHECKPASSWORD") {
        reply[L"IsCorrect"] = L"1";
        reply[L"RetryCount"] = L"3";
        reply[L"FAIL_REASON"] = L"";
        return;
      }
      auto text = [&](const wchar_t* key) {
        auto it = request.find(key);
        return it == request.end() ? std::wstring() : it->second;
      };
      std::wstring flag = L"1";
      if (business == L"2" || business == L"4") {
        const Trade stored = trades_.Stored(text(L"PAYSN"));
        auto script = stored.extension.find(kCancelScript);
        if (script != stored.extension.end()) {
          if (script->second.empty()) return;
          flag = script->second;
        }
      }
      double before = std::wcstod(text(L"ORI_BALANCE").c_str(), nullptr);
      double amount = std::wcstod(text(L"PER_AMNT").c_str(), nullptr);
      // A deduction and the cancellation of a refund take from the account;
      // a refund and the cancellation of a deduction give back.
      double after = (business == L"1" || business == L"4") ? before - amount : before + amount;
      wchar_t balance[64];
      std::swprintf(balance, 64, L"%.2f", after);
      reply[L"DEDUCTION_FLAG"] = flag;
      reply[L"BANLANCE"] = balance;
    });
  }

  // The stored trade takes the state as its status.
  Ice::Int SetTradeStateWithPersonalAccount(const std::wstring& tradeno, Ice::Int tradestate, Ice::Double,
                                            Ice::Double balance, Ice::Double, StatInfoSeq& messages,
                                            const Ice::Current&) override {
    Note("tradeno", tradeno);
    Note("tradestate", tradestate);
    Note("balance", std::llround(balance * 100));
    return Answer("SetTradeStateWithPersonalAccount", messages, [&] {
      trades_.Update(tradeno, [&](Trade& trade) {
        if (!trade.tradeno.empty()) trade.number2 = tradestate;
      });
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
  TradeBook<Trade> trades_;
};

}  // namespace

Ice::ObjectPtr MakeMZDivideServant() { return new MZDivideServant; }

}  // namespace standins
