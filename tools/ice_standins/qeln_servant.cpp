// Stand-in for the QELN settlement service (LCYBQELN::QELNInterface).

#include "QELNTrade.h"
#include "answer.h"

namespace standins {

namespace {

using namespace LCYBQELN;

class QELNServant : public QELNInterface {
 public:
  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  // The person as sent, on the QELN route.
  Ice::Int GetPersonRedList(const std::wstring&, const std::wstring&, const std::wstring&, const Person& person,
                            Person& result, StatInfoSeq& messages, const Ice::Current&) override {
    return Answer(
        "GetPersonRedList", messages,
        [&] {
          result = person;
          result.route = L"1";
          result.extension[L"psnno"] = L"P0001";
        },
        result);
  }

  Ice::Int UpdateDiagPersonBase(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                                const std::wstring&, const std::wstring&, const InHospInfo&, const ReferralInfo&,
                                const TreatmentSeq&, StatInfoSeq& messages, const Ice::Current&) override {
    return Answer("UpdateDiagPersonBase", messages, [] {});
  }

  Ice::Int UpdateInhPersonBase(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                               const InhTreatmentYearInfoSeq&, const InhTreatmentCycInfo&, StatInfoSeq& messages,
                               const Ice::Current&) override {
    return Answer("UpdateInhPersonBase", messages, [] {});
  }

  Ice::Int DrugDivide(const Trade& request, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return EchoAndKeep("DrugDivide", request, result, messages, trades_);
  }

  Ice::Int ExRecipeDivide(const Trade& request, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return EchoAndKeep("ExRecipeDivide", request, result, messages, trades_);
  }

  Ice::Int RefundmentDivide(const Trade& request, const std::wstring&, const std::wstring& tradeOperator,
                            const Person& person, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return Answer(
        "RefundmentDivide", messages,
        [&] {
          result = trades_.Stored(request.tradeno);
          result.tradeno = request.tradeno;
          result._cpp_operator = tradeOperator;
          result.person = person;
        },
        result);
  }

  Ice::Int CommitTrade(const std::wstring& tradeno, const std::wstring&, const std::wstring&, const std::wstring&,
                       Ice::Double& personcountaftersub, DigitalSign& digitalSign, StatInfoSeq& messages,
                       const Ice::Current&) override {
    return Answer(
        "CommitTrade", messages,
        [&] {
          personcountaftersub = trades_.Update(tradeno, [](Trade& trade) {
            trade.tradestate = 3;
            return trade.person.redlist.personcount - trade.personcountpay;
          });
          digitalSign.certid = L"CERT-" + tradeno;
          digitalSign.sign = L"SIGN-" + tradeno;
        },
        personcountaftersub, digitalSign);
  }

  Ice::Int CheckAccount(const std::wstring&, std::wstring& text1, std::wstring& text2, StatInfoSeq& messages,
                        const Ice::Current&) override {
    return Answer(
        "CheckAccount", messages, [] {}, text1, text2);
  }

  Ice::Int CommitTradeState(const std::wstring& tradeno, const Person&, Ice::Int& tradestate, StatInfoSeq& messages,
                            const Ice::Current&) override {
    return Answer(
        "CommitTradeState", messages, [&] { tradestate = trades_.Stored(tradeno).tradestate; }, tradestate);
  }

  Ice::Int CancelTrade(const std::wstring& tradeno, StatInfoSeq& messages, const Ice::Current&) override {
    return Answer("CancelTrade", messages, [&] { trades_.Forget(tradeno); });
  }

  Ice::Int GetPosState(const std::wstring&, const std::wstring&, Ice::Int& posState, StatInfoSeq& messages,
                       const Ice::Current&) override {
    return Answer(
        "GetPosState", messages, [&] { posState = 1; }, posState);
  }

  Ice::Int RecordClientErrorInfo(const ClientErrorInfo&, std::wstring& reply, const Ice::Current&) override {
    return OkOrRefused<StatInfoSeq>("RecordClientErrorInfo", reply);
  }

  Ice::Int GetTrade(const std::wstring& tradeno, const std::wstring&, Trade& result, StatInfoSeq& messages,
                    const Ice::Current&) override {
    return Answer(
        "GetTrade", messages, [&] { result = trades_.Stored(tradeno); }, result);
  }

  // Password checks pass.
  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const std::wstring&, const StringMap&,
                         StringMap& reply, StatInfoSeq& messages, const Ice::Current&) override {
    return Answer("MZGeneralDeal", messages, [&] {
      if (business == L"NEW_ACC_CHECKPASSWORD") {
        reply[L"verifypasswordflag"] = L"0";
        reply[L"failrea"] = L"";
      } else {
        reply[L"IsCorrect"] = L"1";
        reply[L"RetryCount"] = L"3";
        reply[L"FAIL_REASON"] = L"";
      }
    });
  }

  Ice::Int ProcessCommonBizByXml(const std::wstring&, const std::wstring& request, const std::wstring&,
                                 std::wstring& reply, std::wstring& text2, const Ice::Current&) override {
    reply = request;
    text2.clear();
    return 0;
  }

  Ice::Int GetBriefTrade(const std::wstring& tradeno, Trade& result, StatInfoSeq& messages,
                         const Ice::Current&) override {
    return Answer(
        "GetBriefTrade", messages, [&] { result = trades_.Stored(tradeno); }, result);
  }

  Ice::Int GetCollectExRecipeInfo(const Person& person, EX2Trade& result, StatInfoSeq& messages,
                                  const Ice::Current&) override {
    return Answer(
        "GetCollectExRecipeInfo", messages, [&] { result.person = person; }, result);
  }

  Ice::Int RecorrectDivideResult(const std::wstring& tradeno, const std::wstring&, Trade& result,
                                 StatInfoSeq& messages, const Ice::Current&) override {
    return Answer(
        "RecorrectDivideResult", messages, [&] { result = trades_.Stored(tradeno); }, result);
  }

 private:
  TradeBook<Trade> trades_;
};

}  // namespace

Ice::ObjectPtr MakeQELNServant() { return new QELNServant; }

}  // namespace standins
