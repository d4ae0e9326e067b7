// Stand-in for the QELN settlement service (LCYBQELN::QELNInterface).

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <mutex>

#include "QELNTrade.h"
#include "platform/codepage.h"
#include "servants.h"
#include "standin.h"

namespace standins {

namespace {

using namespace LCYBQELN;

// The upper-case hexadecimal SM3 digest of a text, as the PIN pad makes it.
std::wstring Sm3Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sm3(), nullptr);
  std::wstring hex;
  for (unsigned int i = 0; i < size; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", digest[i]);
    hex += static_cast<wchar_t>(two[0]);
    hex += static_cast<wchar_t>(two[1]);
  }
  return hex;
}

// The password check knows a few PINs (digested with the PIN suffix):
// "123456" is right ("0"), "222222" and "333333" are refused with "2" and
// "3"; any other is a wrong PIN that may be typed again ("1").
std::wstring VerifyFlag(const std::wstring& password) {
  static const std::map<std::wstring, std::wstring> known = {
      {Sm3Hex("123456" + std::string(kStandinPinSuffix)), L"0"},
      {Sm3Hex("222222" + std::string(kStandinPinSuffix)), L"2"},
      {Sm3Hex("333333" + std::string(kStandinPinSuffix)), L"3"}};
  auto it = known.find(password);
  return it == known.end() ? L"1" : it->second;
}

// The service's fee categories by the fee item's catalogue code (the
// scheme's code ranges): the amount of a trade in each category.
double* CategoryOf(MediCatalog& c, const std::wstring& feeType) {
  const long code = std::wcstol(feeType.c_str(), nullptr, 10);
  auto in = [code](long from, long to) { return code >= from && code <= to; };
  if (in(100, 199)) return &c.medicine;
  if (in(200, 299)) return &c.tmedicine;
  if (in(300, 399)) return &c.therb;
  if (in(400, 499)) return &c._cpp_register;
  if (in(600, 699)) return &c.diagnosis;
  if (code == 770 || in(890, 899) || in(940, 949)) return &c.material;
  if (in(700, 799)) return &c.examine;
  if (in(800, 889)) return &c.treatment;
  if (in(900, 999)) return &c.operation;
  if (in(1000, 1099)) return &c.labexam;
  return &c.other;
}

// The trade states the service keeps (member 40).
constexpr int kFinished = 3;
constexpr int kVoided = -1;

// The result and message of a request the service turns down.
int Turned(StatInfoSeq& messages, const wchar_t* text, int result) {
  StatInfo message;
  message.level = 2;
  message.code = 9003;
  message.text = text;
  messages.push_back(message);
  return result;
}

class QELNServant : public QELNInterface {
 public:
  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  // The person as sent, on the QELN route with the PIN check on. A test
  // chooses another route text with the request's text14 and another PIN
  // flag with its red list's text8; the answer names the client version
  // asked with under "clientVersion".
  Ice::Int GetPersonRedList(const std::wstring& clientVersion, const std::wstring&, const std::wstring&,
                            const Person& person, Person& result, StatInfoSeq& messages,
                            const Ice::Current&) override {
    int r = 0;
    result = Person();
    if (Refused(r, messages, "GetPersonRedList")) return r;
    result = person;
    result.route = person.text14.empty() ? L"1" : person.text14;
    // A person read from a card carries no route text: the scenario's answer
    // chooses the route then.
    const std::string route = AnswerText(kQELNDivide, "GetPersonRedList");
    if (person.text14.empty() && !route.empty()) result.route = platform::Utf8ToWide(route);
    result.redlist.text9 = person.redlist.text8.empty() ? L"1" : person.redlist.text8;
    // A person read from a card arrives without a balance: the account holds
    // kStandinBalance, as a service would answer.
    if (result.redlist.personcount == 0) result.redlist.personcount = kStandinBalance;
    result.extension[L"psnno"] = L"P0001";
    result.extension[L"clientVersion"] = clientVersion;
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
    NoteArgument("operator", platform::WideToUtf8(tradeOperator));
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
    auto it = trades_.find(tradeno);
    if (it == trades_.end()) return Turned(messages, L"替身服务：没有该交易", 2);
    Trade& trade = it->second;
    // Only a division waiting for its confirmation is committed.
    if (trade.tradestate == kFinished || trade.tradestate < 0)
      return Turned(messages, L"替身服务：该交易不能提交", 1);
    trade.tradestate = kFinished;
    personcountaftersub = trade.person.redlist.personcount - trade.personcountpay;
    // The trade keeps the balance it left, for GetTrade.
    trade.personcountaftersub = personcountaftersub;
    digitalSign.certid = L"CERT-" + tradeno;
    digitalSign.sign = L"SIGN-" + tradeno;
    return 0;
  }

  // The reconciliation receives every notice: "1" and a text naming the trade.
  Ice::Int CheckAccount(const std::wstring& tradeno, std::wstring& text1, std::wstring& text2, StatInfoSeq& messages,
                        const Ice::Current&) override {
    int r = 0;
    text1.clear();
    text2.clear();
    NoteArgument("tradeno", platform::WideToUtf8(tradeno));
    if (Refused(r, messages, "CheckAccount")) return r;
    text1 = L"1";
    text2 = L"已对账：" + tradeno;
    return 0;
  }

  Ice::Int CommitTradeState(const std::wstring& tradeno, const Person&, Ice::Int& tradestate, StatInfoSeq& messages,
                            const Ice::Current&) override {
    int r = 0;
    tradestate = 0;
    NoteArgument("tradeno", platform::WideToUtf8(tradeno));
    if (Refused(r, messages, "CommitTradeState")) return r;
    // The service settles the trade: a finished one stands, one whose
    // commit never arrived is voided, so that a late commit is refused.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trades_.find(tradeno);
    if (it == trades_.end()) return Turned(messages, L"替身服务：没有该交易", 2);
    if (it->second.tradestate != kFinished && it->second.tradestate >= 0) it->second.tradestate = kVoided;
    tradestate = it->second.tradestate;
    return 0;
  }

  Ice::Int CancelTrade(const std::wstring& tradeno, StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    NoteArgument("tradeno", platform::WideToUtf8(tradeno));
    if (Refused(r, messages, "CancelTrade")) return r;
    // Only a division waiting for its confirmation can be cancelled; the
    // service keeps it, void.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trades_.find(tradeno);
    if (it == trades_.end()) return Turned(messages, L"替身服务：没有该交易", 2);
    if (it->second.tradestate == kFinished) return Turned(messages, L"替身服务：该交易已完成，不能取消", 1);
    if (it->second.tradestate >= 0) it->second.tradestate = kVoided;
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

  // A record whose component message starts with "STANDIN-REFUSE" is
  // refused, so a test can have one record of several turned down.
  Ice::Int RecordClientErrorInfo(const ClientErrorInfo& info, std::wstring& reply, const Ice::Current&) override {
    StatInfoSeq unused;
    int r = 0;
    NoteArgument("ComErrMsg", platform::WideToUtf8(info.ComErrMsg));
    reply = Refused(r, unused, "RecordClientErrorInfo") ? L"refused" : L"OK";
    if (r == 0 && info.ComErrMsg.rfind(L"STANDIN-REFUSE", 0) == 0) {
      reply = L"refused";
      r = 1;
    }
    return r;
  }

  Ice::Int GetTrade(const std::wstring& tradeno, const std::wstring& drugstoreId, Trade& result,
                    StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    result = Trade();
    NoteArgument("tradeno", platform::WideToUtf8(tradeno));
    NoteArgument("drugstoreId", platform::WideToUtf8(drugstoreId));
    if (Refused(r, messages, "GetTrade")) return r;
    result = Stored(tradeno);
    return 0;
  }

  // The outpatient password check passes; the QELN one checks the digest.
  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const std::wstring&,
                         const StringMap& request, StringMap& reply, StatInfoSeq& messages,
                         const Ice::Current&) override {
    int r = 0;
    if (Refused(r, messages, "MZGeneralDeal")) return r;
    NoteArgument("business", std::string(business.begin(), business.end()));
    if (business == L"NEW_ACC_CHECKPASSWORD") {
      auto password = request.find(L"password");
      std::wstring flag = VerifyFlag(password == request.end() ? std::wstring() : password->second);
      // What the check found, never the digest it was given.
      NoteArgument("verifypasswordflag", std::string(flag.begin(), flag.end()));
      reply[L"verifypasswordflag"] = flag;
      reply[L"failrea"] = flag == L"0" ? L"" : L"密码错误";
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
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trades_.find(tradeno);
    if (it == trades_.end()) return Turned(messages, L"替身服务：没有该交易", 2);
    result = it->second;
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

  // The corrected trade carries the outcome code under "verifyFlag".
  Ice::Int RecorrectDivideResult(const std::wstring& tradeno, const std::wstring& verifyFlag, Trade& result,
                                 StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    result = Trade();
    NoteArgument("verifyFlag", std::string(verifyFlag.begin(), verifyFlag.end()));
    if (Refused(r, messages, "RecorrectDivideResult")) return r;
    std::lock_guard<std::mutex> lock(mutex_);
    Trade& stored = trades_[tradeno];
    stored.extension[L"verifyFlag"] = verifyFlag;
    if (verifyFlag != L"0" && verifyFlag != L"8") {
      stored.cash += stored.personcountpay;
      stored.personcountpay = 0;
    }
    result = stored;
    return 0;
  }

 private:
  // A divide answers the request as it came (with a trade number and date
  // of its own when the request has none), and keeps it for later queries.
  // A bill as the HIS sent it (no trade number, account part or
  // password-check flag) is divided as a service would: the whole fee from the account as far as
  // the balance goes, the rest in cash, with the password check asked for
  // and the fee summed by category.
  int Divide(const char* op, const Trade& request, Trade& result, StatInfoSeq& messages) {
    int r = 0;
    result = Trade();
    if (Refused(r, messages, op)) return r;
    result = request;
    if (result.tradeno.empty() && result.text3.empty() && result.personcountpay == 0) {
      double fee = 0;
      result.medicatalog = MediCatalog();
      for (auto& item : result.feeitems) {
        fee += item.fee;
        item.feeout = item.fee;
        // The catalogue's fee category: western medicine.
        if (item.fee_type.empty()) item.fee_type = L"101";
        *CategoryOf(result.medicatalog, item.fee_type) += item.fee;
      }
      const double balance = result.person.redlist.personcount;
      result.feeall = fee;
      result.personcountpay = std::min(fee, balance > 0 ? balance : 0.0);
      result.cash = fee - result.personcountpay;
      result.text3 = L"1";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (result.tradeno.empty()) {
      char number[32];
      std::snprintf(number, sizeof number, "QE%020d", ++tradeCount_);
      result.tradeno = std::wstring(number, number + 22);
      if (result.tradedate.empty()) result.tradedate = NowText();
    }
    trades_[result.tradeno] = result;
    return 0;
  }

  Trade Stored(const std::wstring& tradeno) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trades_.find(tradeno);
    return it == trades_.end() ? Trade() : it->second;
  }

  std::mutex mutex_;
  std::map<std::wstring, Trade> trades_;
  int tradeCount_ = 0;
};

}  // namespace

Ice::ObjectPtr MakeQELNServant() { return new QELNServant; }

}  // namespace standins
