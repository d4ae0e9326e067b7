// Stand-in for the outpatient settlement service (LCYB::MZDivide).

#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>

#include "Trade.h"
#include "servants.h"

namespace standins {

namespace {

using namespace LCYB;

class MZDivideServant : public MZDivide {
 public:
  Ice::Double GetServerDateTime(const Ice::Current&) override { return NowOleDate(); }

  Ice::Int GetPersonRedList(const std::wstring&, Ice::Int, const std::wstring&, Ice::Int, const std::wstring&,
                            const std::wstring&, Ice::Double, RedListInfo& redlist, Ice::Int& number3,
                            Ice::Double& amount2, StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    redlist = RedListInfo();
    number3 = 0;
    amount2 = 0;
    if (Refused(r, messages, "GetPersonRedList")) return r;
    redlist.personcount = 100.0;
    return 0;
  }

  Ice::Int GetTreatment(const std::wstring&, const std::wstring&, TreatmentSeq& treatments, StatInfoSeq& messages,
                        const Ice::Current&) override {
    int r = 0;
    if (Refused(r, messages, "GetTreatment")) return r;
    Treatment t = Treatment();
    t.year = 2024;
    treatments.push_back(t);
    return 0;
  }

  Ice::Int DrugDivide(const Trade& request, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return Divide("DrugDivide", request, result, messages);
  }

  Ice::Int ExRecipeDivide(const Trade& request, Trade& result, StatInfoSeq& messages, const Ice::Current&) override {
    return Divide("ExRecipeDivide", request, result, messages);
  }

  Ice::Int RefundmentDivide(const std::wstring& tradeno, const std::wstring&, const std::wstring&,
                            const Person& person, const Treatment& treatment, Trade& result, StatInfoSeq& messages,
                            const Ice::Current&) override {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, "RefundmentDivide")) return r;
    result = Stored(tradeno);
    result.tradeno = tradeno;
    result.person = person;
    result.treatmentBefore = treatment;
    return 0;
  }

  Ice::Int CommitTrade(const std::wstring& tradeno, const std::wstring& certid, const std::wstring& sign,
                       const std::wstring&, Ice::Double& amount1, Ice::Double& amount2, StatInfoSeq& messages,
                       const Ice::Current&) override {
    int r = 0;
    amount1 = amount2 = 0;
    if (Refused(r, messages, "CommitTrade")) return r;
    std::lock_guard<std::mutex> lock(mutex_);
    trades_[tradeno].certid = certid;
    trades_[tradeno].sign = sign;
    return 0;
  }

  Ice::Int WriteCardStatus(const std::wstring&, const std::wstring&, const std::wstring&, StatInfoSeq& messages,
                           const Ice::Current&) override {
    int r = 0;
    return Refused(r, messages, "WriteCardStatus") ? r : 0;
  }

  Ice::Int CancelTrade(const std::wstring&, const Ice::Current&) override {
    StatInfoSeq unused;
    int r = 0;
    return Refused(r, unused, "CancelTrade") ? r : 0;
  }

  Ice::Int ReTuvakReceipt(const std::wstring& tradeno, const std::wstring&, const std::wstring&, Trade& result,
                          StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, "ReTuvakReceipt")) return r;
    result = Stored(tradeno);
    return 0;
  }

  Ice::Int StopService(std::wstring& text1, const Ice::Current&) override {
    text1.clear();
    return 0;
  }

  Ice::Int GetPosState(const std::wstring&, const std::wstring&, bool& flag1, StatInfoSeq& messages,
                       const Ice::Current&) override {
    int r = 0;
    flag1 = false;
    if (Refused(r, messages, "GetPosState")) return r;
    flag1 = true;
    return 0;
  }

  Ice::Int GetVersion(std::wstring& version, const Ice::Current&) override {
    version = L"3.3-standin";
    return 0;
  }

  Ice::Int RecordClientErrorInfo(const ClientErrorInfo&, std::wstring& reply, const Ice::Current&) override {
    StatInfoSeq unused;
    int r = 0;
    reply = Refused(r, unused, "RecordClientErrorInfo") ? L"refused" : L"OK";
    return r;
  }

  Ice::Int GetTradeList(const std::wstring&, StringSeq& texts, const Ice::Current&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : trades_) texts.push_back(entry.first);
    return 0;
  }

  Ice::Int GetTrade(const std::wstring& tradeno, const std::wstring&, Trade& result, StatInfoSeq& messages,
                    const Ice::Current&) override {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, "GetTrade")) return r;
    result = Stored(tradeno);
    return 0;
  }

  // The account business: a password check passes, a deduction or a
  // reversal is done and reports the balance after it.
  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const std::wstring&,
                         const StringMap& request, StringMap& reply, StatInfoSeq& messages,
                         const Ice::Current&) override {
    int r = 0;
    if (Refused(r, messages, "MZGeneralDeal")) return r;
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
    double before = std::wcstod(text(L"ORI_BALANCE").c_str(), nullptr);
    double amount = std::wcstod(text(L"PER_AMNT").c_str(), nullptr);
    double after = (business == L"1" || business == L"3") ? before - amount : before + amount;
    wchar_t balance[64];
    std::swprintf(balance, 64, L"%.2f", after);
    reply[L"DEDUCTION_FLAG"] = L"1";
    reply[L"BANLANCE"] = balance;
    return 0;
  }

  Ice::Int SetTradeStateWithPersonalAccount(const std::wstring&, Ice::Int, Ice::Double, Ice::Double, Ice::Double,
                                            StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    return Refused(r, messages, "SetTradeStateWithPersonalAccount") ? r : 0;
  }

  Ice::Int ProcessCommonBizByXml(const std::wstring&, const std::wstring& request, const std::wstring&,
                                 std::wstring& reply, std::wstring& text2, const Ice::Current&) override {
    StatInfoSeq unused;
    int r = 0;
    if (Refused(r, unused, "ProcessCommonBizByXml")) return r;
    reply = request;
    text2.clear();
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

Ice::ObjectPtr MakeMZDivideServant() { return new MZDivideServant; }

}  // namespace standins
