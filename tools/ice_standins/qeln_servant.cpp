// Stand-in for the QELN settlement service (LCYBQELN::QELNInterface).

#include <map>
#include <mutex>

#include "QELNTrade.h"
#include "servants.h"

namespace standins {

namespace {

using namespace LCYBQELN;

class QELNServant : public QELNInterface {
 public:
  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  // The person as sent, on the QELN route.
  Ice::Int GetPersonRedList(const std::wstring&, const std::wstring&, const std::wstring&, const Person& person,
                            Person& result, StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    result = Person();
    if (Refused(r, messages, "GetPersonRedList")) return r;
    result = person;
    result.route = L"1";
    result.extension[L"psnno"] = L"P0001";
    return 0;
  }

  Ice::Int UpdateDiagPersonBase(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                                const std::wstring&, const std::wstring&, const InHospInfo&, const ReferralInfo&,
                                const TreatmentSeq&, StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    return Refused(r, messages, "UpdateDiagPersonBase") ? r : 0;
  }

  Ice::Int UpdateInhPersonBase(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                               const InhTreatmentYearInfoSeq&, const InhTreatmentCycInfo&, StatInfoSeq& messages,
                               const Ice::Current&) override {
    int r = 0;
    return Refused(r, messages, "UpdateInhPersonBase") ? r : 0;
  }

  Ice::Int DrugDivide(const Trade& request, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return Divide("DrugDivide", request, result, messages);
  }

  Ice::Int ExRecipeDivide(const Trade& request, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return Divide("ExRecipeDivide", request, result, messages);
  }

  Ice::Int RefundmentDivide(const Trade& request, const std::wstring&, const std::wstring& tradeOperator,
                            const Person& person, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, "RefundmentDivide")) return r;
    result = Stored(request.tradeno);
    result.tradeno = request.tradeno;
    result._cpp_operator = tradeOperator;
    result.person = person;
    return 0;
  }

  Ice::Int CommitTrade(const std::wstring& tradeno, const std::wstring&, const std::wstring&, const std::wstring&,
                       Ice::Double& personcountaftersub, DigitalSign& digitalSign, StatInfoSeq& messages,
                       const Ice::Current&) override {
    int r = 0;
    personcountaftersub = 0;
    digitalSign = DigitalSign();
    if (Refused(r, messages, "CommitTrade")) return r;
    std::lock_guard<std::mutex> lock(mutex_);
    Trade& trade = trades_[tradeno];
    trade.tradestate = 3;
    personcountaftersub = trade.person.redlist.personcount - trade.personcountpay;
    digitalSign.certid = L"CERT-" + tradeno;
    digitalSign.sign = L"SIGN-" + tradeno;
    return 0;
  }

  Ice::Int CheckAccount(const std::wstring&, std::wstring& text1, std::wstring& text2, StatInfoSeq& messages,
                        const Ice::Current&) override {
    int r = 0;
    text1.clear();
    text2.clear();
    return Refused(r, messages, "CheckAccount") ? r : 0;
  }

  Ice::Int CommitTradeState(const std::wstring& tradeno, const Person&, Ice::Int& tradestate, StatInfoSeq& messages,
                            const Ice::Current&) override {
    int r = 0;
    tradestate = 0;
    if (Refused(r, messages, "CommitTradeState")) return r;
    tradestate = Stored(tradeno).tradestate;
    return 0;
  }

  Ice::Int CancelTrade(const std::wstring& tradeno, StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    if (Refused(r, messages, "CancelTrade")) return r;
    std::lock_guard<std::mutex> lock(mutex_);
    trades_.erase(tradeno);
    return 0;
  }

  Ice::Int GetPosState(const std::wstring&, const std::wstring&, Ice::Int& posState, StatInfoSeq& messages,
                       const Ice::Current&) override {
    int r = 0;
    posState = 0;
    if (Refused(r, messages, "GetPosState")) return r;
    posState = 1;
    return 0;
  }

  Ice::Int RecordClientErrorInfo(const ClientErrorInfo&, std::wstring& reply, const Ice::Current&) override {
    StatInfoSeq unused;
    int r = 0;
    reply = Refused(r, unused, "RecordClientErrorInfo") ? L"refused" : L"OK";
    return r;
  }

  Ice::Int GetTrade(const std::wstring& tradeno, const std::wstring&, Trade& result, StatInfoSeq& messages,
                    const Ice::Current&) override {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, "GetTrade")) return r;
    result = Stored(tradeno);
    return 0;
  }

  // Password checks pass.
  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const std::wstring&, const StringMap&,
                         StringMap& reply, StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    if (Refused(r, messages, "MZGeneralDeal")) return r;
    if (business == L"NEW_ACC_CHECKPASSWORD") {
      reply[L"verifypasswordflag"] = L"0";
      reply[L"failrea"] = L"";
    } else {
      reply[L"IsCorrect"] = L"1";
      reply[L"RetryCount"] = L"3";
      reply[L"FAIL_REASON"] = L"";
    }
    return 0;
  }

  Ice::Int ProcessCommonBizByXml(const std::wstring&, const std::wstring& request, const std::wstring&,
                                 std::wstring& reply, std::wstring& text2, const Ice::Current&) override {
    reply = request;
    text2.clear();
    return 0;
  }

  Ice::Int GetBriefTrade(const std::wstring& tradeno, Trade& result, StatInfoSeq& messages,
                         const Ice::Current&) override {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, "GetBriefTrade")) return r;
    result = Stored(tradeno);
    return 0;
  }

  Ice::Int GetCollectExRecipeInfo(const Person& person, EX2Trade& result, StatInfoSeq& messages,
                                  const Ice::Current&) override {
    int r = 0;
    result = EX2Trade();
    if (Refused(r, messages, "GetCollectExRecipeInfo")) return r;
    result.person = person;
    return 0;
  }

  Ice::Int RecorrectDivideResult(const std::wstring& tradeno, const std::wstring&, Trade& result,
                                 StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, "RecorrectDivideResult")) return r;
    result = Stored(tradeno);
    return 0;
  }

 private:
  // A divide answers the request as it came, and keeps it for later queries.
  int Divide(const char* op, const Trade& request, Trade& result, StatInfoSeq& messages) {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, op)) return r;
    result = request;
    std::lock_guard<std::mutex> lock(mutex_);
    trades_[request.tradeno] = request;
    return 0;
  }

  Trade Stored(const std::wstring& tradeno) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trades_.find(tradeno);
    return it == trades_.end() ? Trade() : it->second;
  }

  std::mutex mutex_;
  std::map<std::wstring, Trade> trades_;
};

}  // namespace

Ice::ObjectPtr MakeQELNServant() { return new QELNServant; }

}  // namespace standins
