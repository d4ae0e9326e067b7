// The off-site sale at the national service: the division (pre-settlement)
// and the trade of the bill the HIS sent, the full refund, the real-time
// check of one trade and the rollback of a pending one. The card is neither
// read nor written; the person is the one of the last off-site query.
#include "engine/trade_base.h"
#include "support/message_list.h"
#include "support/pharmecy_config.h"
#include "support/text_convert.h"

namespace {

// Sends the division, trade, full refund, trade check and rollback to nationClient and turns each
// return value into resultState: 2 for success, 4 for a non-zero return. Division, trade and
// refund first need nationPersonRead to be set by a person query and stop with state 1 without it;
// check and rollback need no person. Division and trade send the bill already standing in
// nationRequest and take currentTradeNo from the reply in nationResult. A division leaves the
// person query in place for the trade that follows.
constexpr wchar_t kPersonFirst[] = L"请先调用，获取人员信息方法！";
constexpr wchar_t kBadTradeNumber[] =
    L"费用分解,由系统产生的交易流水号长度不为22位，可能是由于前置机编号配置错误，或其他系统异常引起！";
constexpr size_t kTradeNumberLength = 22;
constexpr short kTradeErrorNo = 2018;
constexpr short kRefundErrorNo = 2020;

// The service's messages worth showing: those with a code.
void AppendCoded(LCYBDSNation::StatInfoSeq& to, const LCYBDSNation::StatInfoSeq& from) {
  for (const auto& info : from)
    if (info.code != 0) to.push_back(info);
}

}  // namespace

// Zeroes numeric members only. Texts and lists keep their content, so a caller who wants a blank
// trade must value-initialise it first, as the refund does.
void TradeBase::ClearTradeNumbers(LCYBDSNation::Trade& t) {
  t.curetype = t.illtype = t.number32 = t.number33 = t.tradestate = t.number40 = 0;
  for (double* d : {&t.feeall, &t.mzfeein, &t.mzfeeout, &t.mzbigpay, &t.bcpay, &t.jcbz, &t.selfpay1, &t.mzpayfirst,
                    &t.beyondbig, &t.selfpay2, &t.amount24, &t.amount25, &t.personcountpay, &t.PersonCountBalance,
                    &t.cash, &t.selffee, &t.bigpayleft, &t.GwybzPay, &t.out2scale, &t.out2price, &t.amount55,
                    &t.BasePay, &t.MzbzPay, &t.OtherPay})
    *d = 0;
  for (LCYBDSNation::Treatment* r : {&t.treatment1, &t.treatment2}) {
    r->number1 = r->number2 = r->number6 = 0;
    r->feein = r->bigpay = r->amount5 = r->amount7 = r->amount8 = r->amount9 = 0;
  }
  LCYBDSNation::MediCatalog& m = t.medicatalog;
  for (double* d : {&m.medicine, &m.tmedicine, &m.therb, &m.examine, &m.amount5, &m.amount6, &m.amount7,
                    &m.amount8, &m.operation, &m.treatment, &m.amount11, &m.labexam, &m.amount13, &m.amount14,
                    &m.amount15, &m.amount16, &m.amount17, &m.material, &m.otheropfee, &m.diagnosis, &m.registfee})
    *d = 0;
  LCYBDSNation::FundPayInfo& f = t.fundpayinfo;
  f.amount9 = f.amount10 = f.amount11 = f.amount12 = f.amount13 = f.amount14 = 0;
}

// Accepts only a number of exactly 22 characters: 21 or 23 gives state 1 and leaves currentTradeNo
// at its earlier value. A caller must return on false, or its own success state would hide the
// error.
bool TradeBase::TakeNationTradeNumber() {
  if (nationResult.tradeno.size() != kTradeNumberLength) {
    resultMessage = WStringToString(kBadTradeNumber);
    resultState = 1;
    return false;
  }
  currentTradeNo = nationResult.tradeno;
  return true;
}

void TradeBase::DivideNation() {
  if (nationPersonRead == 0) {
    resultMessage = WStringToString(kPersonFirst);
    resultState = 1;
    return;
  }
  resultMessage.clear();
  resultState = 2;
  nationRequest.text38 = L"2";
  // Fee items of an earlier reply must not mix with those of this one.
  nationResult.feeitems.clear();
  LCYBDSNation::StatInfoSeq list;
  // The person of the last query replaces whatever person the request still carried.
  nationRequest.person = nationPersonResult;
  nationRequest.text61 = L"1";
  const int r = nationClient->DivideNation(nationRequest, nationResult, list);
  AppendCoded(nationMessages, list);
  if (r != 0) {
    resultState = 4;
    return;
  }
  if (!TakeNationTradeNumber()) {
    divided = 0;
    return;
  }
  resultState = 2;
}

void TradeBase::TradeNation() {
  if (nationPersonRead == 0) {
    resultMessage = WStringToString(kPersonFirst);
    resultState = 1;
    return;
  }
  // The person query is used up by this trade, whatever its outcome.
  ClearNationPersonRead();
  resultMessage.clear();
  resultState = 2;
  nationRequest.text38 = L"2";
  nationResult.feeitems.clear();
  LCYBDSNation::StatInfoSeq list;
  nationRequest.person = nationPersonResult;
  const PharmecyConfig current;
  // With the setting at "1" the filled request waits 60000 ms, one minute, before it is sent.
  if (current.MedicareComTradeDebug == "1") debugWait(std::chrono::milliseconds(60000));
  nationRequest.text61 = L"1";
  const int r = nationClient->TradeNation(nationRequest, nationResult, list);
  AppendCoded(nationMessages, list);
  if (r != 0) {
    resultState = 4;
    // Nothing is undone here: the HIS settles a pending trade with the trade
    // check and the rollback.
    LeavePendingIfUnanswered(nationClient->LastOutcome(), kTradeErrorNo, nationMessages);
    return;
  }
  if (!TakeNationTradeNumber()) return;
  // A negative tradestate is told apart from plain success although the service returned 0: -1
  // gives 7, while 0 or 1 gives 2.
  resultState = nationResult.tradestate < 0 ? 7 : 2;
}

// Fills a separate trade record instead of nationRequest, so a bill being prepared there stays as
// it is. The refund is identified by the two HIS trade numbers; the amounts go out as zero.
void TradeBase::RefundmentTradeAllNation(std::wstring hisTradeNo, std::wstring originalHisTradeNo,
                                         std::wstring operatorName, std::wstring) {
  if (nationPersonRead == 0) {
    resultMessage = WStringToString(kPersonFirst);
    resultState = 1;
    return;
  }
  nationMessages.clear();
  nationResult.feeitems.clear();
  LCYBDSNation::Trade refund = LCYBDSNation::Trade();
  ClearTradeNumbers(refund);
  refund.fundpayinfo.Histradeno = hisTradeNo;
  refund.fundpayinfo.text20 = originalHisTradeNo;
  refund.text61 = L"1";
  const int r = nationClient->RefundmentTradeAllNation(refund, operatorName, nationPersonResult, nationResult,
                                                       nationMessages);
  if (r != 0) {
    resultState = 4;
    LeavePendingIfUnanswered(nationClient->LastOutcome(), kRefundErrorNo, nationMessages);
    return;
  }
  // Cleared only after the service returned 0. A failed refund returns above without this step,
  // whereas a trade gives up the query before it sends.
  nationPersonRead = 0;
  resultState = nationResult.tradestate < 0 ? 7 : 2;
}

// Works from the HIS number alone, so it can run after a trade has used up the person query.
void TradeBase::TradeCheckNation(std::wstring hisTradeNo) {
  nationMessages.clear();
  resultState = nationClient->TradeCheckNation(hisTradeNo, checkFlag, checkDate, nationMessages) == 0 ? 2 : 4;
}

// Sends a cleared local person, so nationPersonResult is neither needed nor changed.
void TradeBase::CommitTradeStateNation(std::wstring hisTradeNo) {
  nationMessages.clear();
  LCYBDSNation::Person person = LCYBDSNation::Person();
  ClearNationPerson(person);
  resultState =
      nationClient->CommitTradeStateNation(hisTradeNo, person, nationTradeState, nationMessages) == 0 ? 2 : 4;
}
