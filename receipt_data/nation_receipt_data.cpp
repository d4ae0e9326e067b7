/*
 * Builds the print-data document of an off-site trade. Root values and texts go in first, then the
 * tables for categories, payments, repeated texts, fee details and funds. Several figures appear
 * twice, under the table names of two form layouts, and the fund list is laid out once for each
 * grid. An identity number that is too short ends the build with an exception, whereas a document
 * that cannot be created gives empty text.
 */
#include "receipt_data/nation_receipt_data.h"

#include <stdexcept>

#include "support/number_text.h"
#include "support/ole_date.h"
#include "platform/codepage.h"
#include "receipt_data/receipt_document.h"

using platform::Utf8ToAnsi;

namespace receipt_data {
namespace {

// Positions count from 0: characters 0 to 5 stay visible, and so do 14 to 17.
constexpr std::size_t kIdShownHead = 6;
constexpr std::size_t kIdTailFrom = 14;
constexpr std::size_t kIdTailLength = 4;
// Longer fund names are cut to this many characters.
constexpr std::size_t kFundNameLength = 13;

// The fund breakdown as `rows` item rows of `columns` funds each: names in
// one table, amounts in the other; only the first `limit` funds are shown.
void AppendFundTables(ReceiptWriter& w, const LCYBDSNation::FundPayItemSeq& funds, const char* nameTable,
                      const char* amountTable, int rows, int columns, std::size_t limit) {
  XmlNode names = w.Table(nameTable);
  XmlNode amounts = w.Table(amountTable);
  // The grid always has its full size. Places without a fund get empty attributes, so each row
  // carries the same attribute names however few funds there are.
  for (int r = 0; r < rows; ++r) {
    XmlNode nameRow = w.ItemRow(names);
    XmlNode amountRow = w.ItemRow(amounts);
    for (int k = 1; k <= columns; ++k) {
      // Funds fill the grid row by row, with k counting from 1. In a grid of 4 columns, r = 2 and
      // k = 3 give index 2 * 4 + 3 - 1 = 10, the eleventh fund, which a limit of 10 leaves blank.
      const std::size_t i = static_cast<std::size_t>(r * columns + k - 1);
      const std::string n = std::to_string(k);
      std::wstring name, amount;
      // The size test must come before funds[i] is read, as the grid may have more places than the
      // trade has funds.
      if (i < limit && i < funds.size()) {
        name = funds[i].FundName.substr(0, kFundNameLength);
        amount = platform::NarrowToWide(FixedToString(funds[i].FundPay, 2));
      }
      w.Attribute(nameRow, ("Name" + n).c_str(), name);
      w.Attribute(amountRow, ("Amount" + n).c_str(), amount);
    }
  }
}

}  // namespace

// The mask is eight asterisks whatever the length: "ABCDEFGHIJKLMNOPQR" becomes
// "ABCDEF********OPQR". With exactly 14 characters the tail is empty, and with 15 it is a single
// character.
std::wstring MaskedIdNumber(const std::wstring& id) {
  // Below 14 characters the tail's substr would throw anyway; testing first lets the exception
  // carry a text meant for the user.
  if (id.size() < kIdTailFrom)
    throw std::out_of_range(Utf8ToAnsi("身份证号码长度不足14位，不能生成收据数据。"));
  return id.substr(0, kIdShownHead) + L"********" + id.substr(kIdTailFrom, kIdTailLength);
}

std::u16string BuildNationReceiptData(const LCYBDSNation::Trade& t, const NationReceiptTexts& texts) {
  XMLDoc doc;
  if (!doc.CreateDocument(texts.version)) return std::u16string();
  ReceiptWriter w(doc);
  w.RootValue("InsuranceType", std::string("999"));
  w.RootValue("TradeSource", std::string("1"));
  w.RootValue("IsMedicalServiceFee", std::string("0"));
  // Any selector other than "1", an empty one included, gives version 3.
  w.RootValue("InvoiceVersion", std::string(texts.selector == "1" ? "2" : "3"));

  // A refund names the trade it refunds; a re-charge (text47 set) as well.
  std::wstring tradeType, oriText, oriTradeNo;
  // The original trade number decides whether these texts are filled; text47 only chooses between
  // the two kinds. For an ordinary trade all three are still written, as empty entries.
  if (!t.oritradeno.empty()) {
    tradeType = platform::NarrowToWide(Utf8ToAnsi(t.text47.empty() ? "退费交易" : "重收交易"));
    oriText = platform::NarrowToWide(Utf8ToAnsi("被退交易流水号："));
    oriTradeNo = t.oritradeno;
  }
  const TradeDate date = DateOf(ParseDateTime(platform::WideToNarrow(t.tradedate)));
  const std::string sex = SexText(t.person.sex);
  const std::string typeName = Utf8ToAnsi("异地保险");
  // Curetype 12: outpatient chronic or special disease.
  const std::string note = Utf8ToAnsi(t.curetype == 12 ? "医保已实时结算（门慢特）" : "医保已实时结算");
  const std::string yes = "true";

  w.Text("PayerName", t.person.personname);
  w.Text("InvoiceNo", t.feeno);
  w.Text("MaxInjuryID", std::string("0"));
  w.Text("Sex", sex);
  w.Text("InsuranceTypeName", typeName);
  w.Text("ICNo", t.person.ic_no);
  w.Money("AmountNum", t.feeall);
  w.Text("Operator", t.tradeoperator);
  w.Text("TradeType", tradeType);
  w.Text("OriText", oriText);
  w.Text("OriTradeNo", oriTradeNo);
  w.Text("No", t.tradeno);
  w.Text("Date", date.text);
  w.Int("DateYear", date.year);
  w.Int("DateMonth", date.month);
  w.Int("DateDay", date.day);
  w.Text("PLACode1", yes);
  w.Text("PLACode2", yes);
  w.Text("ExpenseAccountFlag1", note);
  w.Text("ExpenseAccountFlag2", note);
  w.Text("Subheading", note);
  w.Text("BusinessNo", texts.businessInfo);
  w.Text("OrganizationTypeName", texts.hospType);
  w.Text("FeeCode", texts.feeCode);
  w.Text("FeeNo", t.feeno);
  // This can throw, and nothing here catches it, so the build stops before any table is added.
  w.Text("IDCard", MaskedIdNumber(t.person.id_no));

  const LCYBDSNation::MediCatalog& m = t.medicatalog;
  // The order is that of kAmountCategories, with zeros for MedicineService and GeneralDiagnosis.
  // One list feeds both tables below, which keeps their amounts equal.
  const CategoryAmounts categories = {m.diagnosis, m.examine,  m.labexam, m.treatment, m.operation,
                                      m.material,  m.medicine, m.therb,   m.tmedicine, 0,
                                      0,           m.registfee, m.otheropfee};
  w.CategoryRows(w.Table("v133_Amount"), categories);
  w.CategoryRows(w.Table("v318_Amount"), categories);

  XmlNode yb = w.Table("AmountYB");
  // Some rows are differences. With cash 50, personcountpay 30, mzfeeout 20, out2scale 5 and
  // out2price 3, Trade_2FeeOut is 20 - 5 - 3 = 12 and Trade_2SelfPay is 50 + 30 - 12 = 68.
  // Trade_FundPay is amount55 without personcountpay, which has its own row.
  const struct {
    const char* name;
    double value;
  } rows[] = {
      {"Trade_CashPay", t.cash},
      {"Trade_FundPay", t.amount55 - t.personcountpay},
      {"Trade_SelfFee", t.selffee},
      {"TradeGL_SelfFee", t.selffee},
      {"Trade_PersonCountPay", t.personcountpay},
      {"Trade_BigPay", t.mzbigpay},
      {"Trade_SelfPay1", t.selfpay1},
      {"Trade_PersonCountAfter", t.PersonCountBalance},
      {"Trade_BCPay", t.bcpay},
      {"Trade_FirstPay", t.mzpayfirst},
      {"Trade_FeeIn", t.mzfeein},
      {"TradeGL_FeeIn", t.mzfeein},
      {"Trade_JCPay", t.jcbz},
      {"Trade_BeyondBig", t.beyondbig},
      {"Treatment_FeeIn", t.treatment2.feein},
      {"Trade_ServantPay", t.GwybzPay},
      {"Trade_SelfPay2", t.selfpay2},
      {"Treatment_BigPay", t.treatment2.bigpay},
      {"Treatment_BigPayLeft", t.bigpayleft},
      {"Trade_FeeOut", t.mzfeeout - t.selfpay2},
      {"Trade_2FeeOut", t.mzfeeout - t.out2scale - t.out2price},
      {"Trade_PoolingFund", t.BasePay},
      {"Trade_OtherPay", t.mzfeein},
      {"Trade_2OtherPay", t.GwybzPay + t.bcpay + t.mzbigpay + t.jcbz + t.MzbzPay + t.OtherPay},
      {"Trade_SelfPay", 0},
      {"Trade_2SelfPay", t.cash + t.personcountpay - t.mzfeeout + t.out2scale + t.out2price},
      {"Trade_OutPay", t.mzbigpay},
  };
  for (const auto& r : rows) w.MoneyRow(yb, r.name, r.value);

  // Row1, Row2 and Row8 repeat values already written as texts, this time as table rows.
  XmlNode row1 = w.Table("Row1");
  w.TextRow(row1, "BusinessNo", texts.businessInfo);
  w.TextRow(row1, "MZNo", texts.outpatientNo);
  w.TextRow(row1, "TradeDate", date.text);
  XmlNode row2 = w.Table("Row2");
  w.TextRow(row2, "OrganizationTypeName", texts.hospType);
  w.TextRow(row2, "InsuranceTypeName", typeName);
  w.TextRow(row2, "ICNo", t.person.ic_no);
  w.TextRow(row2, "Sex", sex);
  w.TextRow(w.Table("Row8"), "No", t.tradeno);

  XmlNode detail = w.Table("Detail");
  for (const auto& f : t.feeitems)
    w.DetailRow(detail, {f.hisitemname, f.fee_type, f.specification, f.unit, f.unitprice, f.count, f.fee, f.feein,
                         f.feeout});

  const auto& funds = t.fundpayinfo.fundpayitems;
  // Four rows of three use all 12 places. The second layout has three rows of four but shows at
  // most 10 funds, so its last two places stay empty.
  AppendFundTables(w, funds, "JJFXName", "JJFXAmount", 4, 3, 12);
  AppendFundTables(w, funds, "v318_JJFXName", "v318_JJFXAmount", 3, 4, 10);

  // Two names recur here with other values than in AmountYB: Trade_SelfPay1 is net of bcpay and
  // jcbz, and Trade_FeeOut subtracts out2scale and out2price instead of selfpay2. The table name
  // is needed to tell them apart.
  XmlNode nation = w.Table("AmountNation");
  w.MoneyRow(nation, "Trade_SelfPay1", t.selfpay1 - t.bcpay - t.jcbz);
  w.MoneyRow(nation, "Trade_Out2Scale", t.out2scale);
  w.MoneyRow(nation, "Trade_Out2Price", t.out2price);
  w.MoneyRow(nation, "Trade_FeeOut", t.mzfeeout - t.out2scale - t.out2price);
  return w.Finish();
}

}  // namespace receipt_data
