/*
 * Turns a locally settled trade into the print-data document and hands it to the printing step.
 * The insurance type is worked out first, because the settlement note and the type name both
 * depend on it. Then the writer receives root values, texts and tables in turn, and its Finish
 * call yields the text. Amounts come from three places: the trade's own category totals, sums over
 * its fee items, and its payment fields, some of them reduced by parts that have rows of their
 * own.
 */
#include "receipt_data/local_receipt_data.h"

#include "support/number_text.h"
#include "support/ole_date.h"
#include "platform/codepage.h"
#include "receipt_data/fee_categories.h"
#include "receipt_data/insurance_type_name.h"
#include "receipt_data/print_receipt_data.h"
#include "receipt_data/receipt_document.h"

using platform::Utf8ToAnsi;

namespace receipt_data {
namespace {

// Why a person has no right to settle here, by the service's reason code.
const char* NoRightReason(const std::string& code) {
  static const struct {
    const char* code;
    const char* text;
  } kReasons[] = {
      {"1", "重点监督检查人员"}, {"2", "暂时改变结算方式人员"}, {"3", "非本人定点"},
      {"4", "欠费"},             {"5", "住院期间就诊"},
  };
  for (const auto& r : kReasons)
    if (code == r.code) return r.text;
  return "";
}

// "a/b/c" from the "^"-separated codes; unknown codes leave an empty place.
// The whole list is used however long it is.
std::string NoRightReasons(const std::wstring& codes) {
  const std::string narrow = platform::WideToNarrow(codes);
  std::string joined;
  std::size_t start = 0;
  // Empty pieces are skipped, while an unknown code still adds its slash: "3^9^4" gives
  // "非本人定点//欠费", but "3^^4" gives "非本人定点/欠费". At the end of the text `start` becomes size + 1,
  // which stops the loop.
  while (start <= narrow.size()) {
    std::size_t end = narrow.find('^', start);
    if (end == std::string::npos) end = narrow.size();
    if (end > start) joined += Utf8ToAnsi(NoRightReason(narrow.substr(start, end - start))) + "/";
    start = end + 1;
  }
  // Each piece ended with a slash, so exactly one is surplus here.
  if (!joined.empty()) joined.pop_back();
  return joined;
}

}  // namespace

// Works on the fund type as text. The two adjustments exclude each other, since "300" is none of
// the resident codes. For example, type 91 with a personcountpay of 12.50 becomes "911", and with
// both account amounts at 0 it stays "91".
std::string LocalInsuranceType(const LCYBQELN::Trade& trade) {
  std::string type = IntToString(trade.person.fundtype);
  // text10 is the person's civil-servant flag.
  if (trade.person.text10 != L"0" && type == "3") type = "300";
  if ((type == "91" || type == "92" || type == "93") &&
      (trade.personcountpay != 0 || trade.personcountaftersub != 0))
    type = "911";
  return type;
}

// Types 32 and 31 have their own wording, with an arrears variant; the others get the general
// wording plus any no-right reasons in brackets. The buymode test must stay last, because it
// replaces whatever was built before it, arrears and reasons included.
std::string LocalSettlementNote(const LCYBQELN::Trade& trade, const std::string& insuranceType) {
  const bool inArrears = trade.person.redlist.isinredlist == 0;
  std::string note;
  if (insuranceType == "32") {
    note = Utf8ToAnsi(inArrears ? "医照已实时结算（欠费）" : "医照已实时结算");
  } else if (insuranceType == "31") {
    note = Utf8ToAnsi(inArrears ? "离休统筹已实时结算（欠费）" : "离休统筹已实时结算");
  } else {
    note = Utf8ToAnsi("医保已实时结算");
    // text7 of the red-list record holds the no-right reason codes.
    const std::wstring& codes = trade.person.redlist.text7;
    if (!codes.empty()) note += "(" + NoRightReasons(codes) + ")";
  }
  // buymode "1": a trade settled by direct purchase.
  if (trade.buymode == L"1") note = Utf8ToAnsi("医保已实时结算");
  return note;
}

std::u16string BuildLocalReceiptData(const LCYBQELN::Trade& trade, const LocalReceiptTexts& texts) {
  // Worked out once and passed on, so that the root value, the note and the printed type name rest
  // on the same code.
  const std::string insuranceType = LocalInsuranceType(trade);
  const std::string note = LocalSettlementNote(trade, insuranceType);
  const TradeDate date = DateOf(ParseDate(platform::WideToNarrow(trade.tradedate)));
  const LCYBQELN::Person& person = trade.person;

  XMLDoc doc;
  // Leaves before a writer exists; the caller recognises the failure by the empty text.
  if (!doc.CreateDocument(texts.version)) return std::u16string();
  ReceiptWriter w(doc);
  w.RootValue("InsuranceType", insuranceType);
  // buymode (member 52) is the trade's source kind.
  w.RootValue("TradeSource", trade.buymode);
  w.RootValue("InvoiceVersion", std::string("2"));

  w.Text("PayerName", person.personname);
  w.Text("InvoiceNo", trade.feeno);
  w.Text("Sex", SexText(person.sex));
  w.Text("InsuranceTypeName", GetInsuranceTypeName(trade, insuranceType));
  w.Text("ICNo", person.card_no);
  w.Money("AmountNum", trade.feeall);
  // The operator is member 41; `sender` (31) is the HIS's version.
  w.Text("Operator", trade._cpp_operator);
  w.Text("No", trade.tradeno);
  w.Text("Date", date.text);
  w.Int("DateYear", date.year);
  w.Int("DateMonth", date.month);
  w.Int("DateDay", date.day);
  w.Text("PLACode1", texts.militaryCode1);
  w.Text("PLACode2", texts.militaryCode2);
  // The entry is written for other fund types too, with an empty value.
  w.Text("CZTitle", person.fundtype == 33 ? Utf8ToAnsi("[征地超转]") : std::string());
  w.Text("ExpenseAccountFlag1", note);
  w.Text("ExpenseAccountFlag2", note);
  w.Text("BusinessNo", texts.businessNo);
  w.Text("OrganizationTypeName", texts.organizationType);

  const LCYBQELN::MediCatalog& m = trade.medicatalog;
  // The values are matched to names by position alone, in the order of kAmountCategories. The two
  // zeros fill the MedicineService and GeneralDiagnosis places; dropping one would shift the
  // register fee and the other fees onto wrong names.
  w.CategoryRows(w.Table("v133_Amount"), {m.diagnosis, m.examine, m.labexam, m.treatment, m.operation, m.material,
                                          m.medicine, m.therb, m.tmedicine, 0, 0, m._cpp_register, m.other});

  // Unlike the table above, this one is summed from the fee items, so the two do not share a
  // source.
  AppendFeeCategoryAmounts(trade, w, w.Table("Amount"));

  XmlNode yb = w.Table("AmountYB");
  // Amounts with a row of their own are taken out of the larger figure: with selfpay1 100, bcpay
  // 20 and jcbz 5, Trade_SelfPay1 shows 75 beside Trade_BCPay 20 and Trade_JCPay 5. Trade_FeeOut
  // likewise leaves out selfpay2.
  const struct {
    const char* name;
    double value;
  } rows[] = {
      {"Trade_CashPay", trade.cash},
      {"Trade_FundPay", trade.fund},
      {"Trade_SelfFee", trade.selffee},
      {"TradeGL_SelfFee", trade.selffee},
      {"Trade_PersonCountPay", trade.personcountpay},
      {"Trade_BigPay", trade.bigpay},
      {"Trade_SelfPay1", trade.selfpay1 - trade.bcpay - trade.jcbz},
      {"Trade_PersonCountAfter", trade.personcountaftersub},
      {"Trade_BCPay", trade.bcpay},
      {"Trade_FirstPay", trade.payfirst},
      {"Trade_FeeIn", trade.feein},
      {"TradeGL_FeeIn", trade.feein},
      {"Trade_JCPay", trade.jcbz},
      {"Trade_BeyondBig", trade.outofbig},
      {"Treatment_FeeIn", trade.treatmentAfter.feein},
      {"Trade_ServantPay", trade.servantpay},
      {"Trade_SelfPay2", trade.selfpay2},
      {"Treatment_BigPay", trade.treatmentAfter.bigpay},
      {"Treatment_BigPayLeft", trade.bigpayleft},
      {"Trade_FeeOut", trade.feeout - trade.selfpay2},
  };
  for (const auto& r : rows) w.MoneyRow(yb, r.name, r.value);

  XmlNode detail = w.Table("Detail");
  for (const auto& f : trade.feeitems)
    w.DetailRow(detail, {f.hisitemname, f.fee_type, f.specification, f.unit, f.unitprice, f.count, f.fee, f.feein,
                         f.feeout});
  // Finish closes the document, so every text and table has to be written before it.
  return w.Finish();
}

int PrintLocalReceipt(const LCYBQELN::Trade& trade, const LocalReceiptTexts& texts, std::string& message,
                      std::string& detailFlag) {
  return PrintReceiptAndReport(BuildLocalReceiptData(trade, texts), message, detailFlag);
}

}  // namespace receipt_data
