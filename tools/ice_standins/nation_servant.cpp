// Stand-in for the off-site settlement service
// (LCYBDSNation::NationTradeInterface). It keeps the trades it settled by
// the HIS's trade number and answers from them, as the service does:
// - the person query answers the entitlements of the person it is sent
//   (insured in area "110000" unless the request names another area), with
//   the person's card number (as printed too) where the request has none;
// - the division prices the bill (what each line costs, all of it within
//   the scheme), numbers it with a 22-character trade number and keeps it
//   as divided (state 1); the trade does the same and keeps it as settled
//   (state 2), with the fund records of the payment;
// - the refund settles the reversal of a settled trade (state 2) and marks
//   the original refunded (state 3); an unknown or unsettled original is
//   refused;
// - the trade check answers "1" for a settled trade and "0" otherwise; the
//   rollback answers 2 (it stands) for a settled trade and cancels any
//   other (-1).
// The answer rule of TradeNation or RefundmentTradeAllNation "cancel"
// answers the trade as cancelled by the service (state -1).

#include <atomic>
#include <cstdio>
#include <utility>

#include "DSNationTrade.h"
#include "answer.h"
#include "standin.h"
#include "platform/codepage.h"

namespace standins {

namespace {

using namespace LCYBDSNation;

constexpr int kDivided = 1;
constexpr int kSettled = 2;
constexpr int kRefunded = 3;
constexpr int kCancelled = -1;

void Note(const char* name, const std::wstring& value) { NoteArgument(name, platform::WideToUtf8(value)); }

StatInfo Message(short level, short code, const std::wstring& text) {
  StatInfo info;
  info.level = level;
  info.code = code;
  info.text = text;
  return info;
}

class NationServant : public NationTradeInterface {
 public:
  explicit NationServant(NationDeal deal) : deal_(std::move(deal)) {}

  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  Ice::Int GetPosState(const std::wstring&, const std::wstring&, Ice::Int& number3, StatInfoSeq& statinfos,
                       const Ice::Current&) override {
    return Answer(
        "GetPosState", statinfos, [] {}, number3);
  }

  Ice::Int GetVersion(std::wstring& version, const Ice::Current&) override {
    version = L"3.3-standin";
    return 0;
  }

  Ice::Int RecordClientErrorInfo(const ClientErrorInfo&, std::wstring& text2, const Ice::Current&) override {
    text2 = L"OK";
    return 0;
  }

  Ice::Int GetPersonInfoNation(const std::wstring& version, const Person& personin, Person& personout,
                               StatInfoSeq& statinfos, const Ice::Current&) override {
    Note("version", version);
    Note("id_no", personin.id_no);
    Note("medium", personin.text19);
    return Answer(
        "GetPersonInfoNation", statinfos,
        [&] {
          personout = personin;
          if (personout.card_no.empty()) personout.card_no = L"N" + personin.id_no.substr(0, 8);
          // The card number as the receipt prints it: a person found by QR
          // code is sent without one.
          if (personout.ic_no.empty()) personout.ic_no = personout.card_no;
          if (personout.areainfo.AreaCode.empty()) personout.areainfo.AreaCode = L"110000";
          personout.sex = 1;
          personout.birthday = L"1980-05-06";
          personout.ServantFlag = L"0";
          personout.hospflag = 0;
          personout.redlist.persontype = 1;
          personout.redlist.personcount = 0;
          personout.areainfo.Person_manage = L"1";
          personout.areainfo.fundtype = L"3";
          personout.areainfo.PoorFlag = L"0";
          personout.areainfo.InHospitalNumber = 0;
        },
        personout);
  }

  Ice::Int DivideNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    Note("Histradeno", tradein.fundpayinfo.Histradeno);
    Note("text38", tradein.text38);
    Note("text61", tradein.text61);
    Note("person", tradein.person.id_no);
    Note("feeitems", std::to_wstring(tradein.feeitems.size()));
    return Answer(
        "DivideNation", statinfos,
        [&] {
          tradeout = Priced(tradein, kDivided);
          // A settled trade of the same number stays as it is.
          trades_.Update(Key(tradein), [&](Trade& kept) {
            if (kept.tradestate != kSettled) kept = tradeout;
          });
        },
        tradeout);
  }

  Ice::Int TradeNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    Note("Histradeno", tradein.fundpayinfo.Histradeno);
    Note("text61", tradein.text61);
    const bool cancel = AnswerText(kNationDivide, "TradeNation") == "cancel";
    return Answer(
        "TradeNation", statinfos,
        [&] {
          tradeout = Priced(tradein, cancel ? kCancelled : kSettled);
          if (cancel) statinfos.push_back(Message(2, 41, L"异地结算被中心撤销"));
          trades_.Keep(Key(tradein), tradeout);
        },
        tradeout);
  }

  Ice::Int RefundmentTradeAllNation(const Trade& tradein, const std::wstring& refundoperator, const Person& person,
                                    Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    const std::wstring& refundNo = tradein.fundpayinfo.Histradeno;
    const std::wstring& originalNo = tradein.fundpayinfo.text20;
    Note("Histradeno", refundNo);
    Note("OriginalHisTradeNo", originalNo);
    Note("operator", refundoperator);
    Note("person", person.id_no);
    Note("text61", tradein.text61);
    const bool cancel = AnswerText(kNationDivide, "RefundmentTradeAllNation") == "cancel";
    int result = Answer(
        "RefundmentTradeAllNation", statinfos,
        [&] {
          const bool known = trades_.Update(originalNo, [&](Trade& original) {
            if (original.tradestate != kSettled) return false;
            tradeout = original;
            if (!cancel) original.tradestate = kRefunded;
            return true;
          });
          if (!known) {
            statinfos.push_back(Message(2, 51, L"原交易不存在或未结算，不能退费"));
            return;
          }
          tradeout.tradeno = NextTradeNo();
          tradeout.oritradeno = originalNo;
          tradeout.fundpayinfo.Histradeno = refundNo;
          tradeout.fundpayinfo.text20 = originalNo;
          tradeout.tradeoperator = refundoperator;
          tradeout.tradedate = NowText();
          tradeout.tradestate = cancel ? kCancelled : kSettled;
          for (double* d : {&tradeout.feeall, &tradeout.mzfeein, &tradeout.mzfeeout, &tradeout.cash,
                            &tradeout.amount55, &tradeout.BasePay})
            *d = -*d;
          for (auto& fund : tradeout.fundpayinfo.fundpayitems) fund.FundPay = -fund.FundPay;
          if (cancel) statinfos.push_back(Message(2, 42, L"异地退费被中心撤销"));
          trades_.Keep(refundNo, tradeout);
        },
        tradeout);
    if (result == 0 && tradeout.tradeno.empty()) return 1;
    return result;
  }

  Ice::Int CommitTradeStateNation(const std::wstring& histradeno, const Person&, Ice::Int& tradestate,
                                  StatInfoSeq& statinfos, const Ice::Current&) override {
    Note("Histradeno", histradeno);
    return Answer(
        "CommitTradeStateNation", statinfos,
        [&] {
          tradestate = trades_.Update(histradeno, [](Trade& trade) {
            if (trade.tradestate == kSettled) return kSettled;
            trade.tradestate = kCancelled;
            return kCancelled;
          });
          statinfos.push_back(Message(1, 0, tradestate == kSettled ? L"交易已成功，不能回退" : L"交易已回退"));
        },
        tradestate);
  }

  Ice::Int TradeCheckNation(const std::wstring& histradeno, std::wstring& checkflag, std::wstring& checkdate,
                            StatInfoSeq& statinfos, const Ice::Current&) override {
    Note("Histradeno", histradeno);
    return Answer(
        "TradeCheckNation", statinfos,
        [&] {
          checkflag = trades_.Stored(histradeno).tradestate == kSettled ? L"1" : L"0";
          checkdate = NowText();
        },
        checkflag, checkdate);
  }

  Ice::Int GetTradeNation(const std::wstring& histradeno, Trade& tradeout, StatInfoSeq& statinfos,
                          const Ice::Current&) override {
    Note("Histradeno", histradeno);
    return Answer(
        "GetTradeNation", statinfos, [&] { tradeout = trades_.Stored(histradeno); }, tradeout);
  }

  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const StringMap& request,
                         StringMap& reply, StatInfoSeq& statinfos, const Ice::Current&) override {
    if (deal_) return deal_(business, request, reply, statinfos);
    return Answer("MZGeneralDeal", statinfos, [&] {
      reply = request;
      reply[L"Result"] = L"0";
    });
  }

 private:
  // Trades are kept by the HIS's trade number (by the bill number when a
  // request has none).
  static std::wstring Key(const Trade& trade) {
    return trade.fundpayinfo.Histradeno.empty() ? trade.feeno : trade.fundpayinfo.Histradeno;
  }

  // "NS" + fourteen digits of the clock + six of a counter.
  std::wstring NextTradeNo() {
    std::wstring clock;
    for (wchar_t c : NowText())
      if (c >= L'0' && c <= L'9') clock += c;
    char counter[8];
    std::snprintf(counter, sizeof counter, "%06d", ++serial_ % 1000000);
    return L"NS" + clock.substr(0, 14) + std::wstring(counter, counter + 6);
  }

  // The answer of a division or trade: the request with its lines priced,
  // a new trade number and the given state.
  Trade Priced(const Trade& request, int state) {
    Trade t = request;
    t.tradeno = NextTradeNo();
    t.tradedate = NowText();
    t.fundpayinfo.nationtradedate = t.tradedate;
    t.tradestate = state;
    double all = 0;
    for (auto& item : t.feeitems) {
      if (item.itemcode.empty()) item.itemcode = item.NATION_SUBJECT_CODE;
      if (item.itemname.empty()) item.itemname = item.hisitemname;
      if (item.fee == 0) item.fee = item.unitprice * item.count;
      if (item.feein == 0 && item.feeout == 0) item.feein = item.fee;
      // The service files every line under a fee category: drugs under 101.
      if (item.fee_type.empty()) item.fee_type = L"101";
      all += item.fee;
    }
    // The fund pays seventy per cent, the rest is cash.
    t.feeall = t.mzfeein = all;
    t.mzfeeout = 0;
    t.amount55 = t.BasePay = all * 0.7;
    t.cash = all - t.amount55;
    if (t.medicatalog.medicine == 0) t.medicatalog.medicine = all;
    FundPayItem fund{};
    fund.FundCode = L"310";
    fund.FundName = L"基本医疗保险统筹基金";
    fund.FundPay = t.amount55;
    t.fundpayinfo.fundpayitems = {fund};
    return t;
  }

  NationDeal deal_;
  std::atomic<int> serial_{0};
  TradeBook<Trade> trades_;
};

}  // namespace

Ice::ObjectPtr MakeNationServant(NationDeal deal) { return new NationServant(std::move(deal)); }

}  // namespace standins
