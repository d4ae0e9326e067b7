// The DivideInfo parsers: the bill the HIS sends for division, validated
// into the divide request of the QELN, the MZDivide or the off-site record
// set. One walk serves all three; what differs is in the traits below.
#include <map>
#include <stdexcept>

#include "support/message_list.h"
#include "support/text_convert.h"
#include "support/base64_text.h"
#include "documents/codec.h"
#include "support/ole_date.h"
#include "support/text_checks.h"
#include "support/text_trim.h"
#include "support/number_text.h"
#include "platform/heap_gather.h"
#include "documents/version_signature.h"
#include "platform/codepage.h"

namespace {

// Where the record sets differ. The drugstore sets take the buy mode and the
// signed sender; the off-site set has its own head, keeps unknown fields of
// every level, and numbers its warnings itself.
//
// |                    | QELN         | MZDivide     | off-site                 |
// |--------------------|--------------|--------------|--------------------------|
// | head               | buy mode, signed sender     | Histradeno, plain sender |
// | diagnosecode limit | 20           | 20           | 50                       |
// | billstype          | 2 4          | 2 4          | 1 2 4 5                  |
// | recipe extra       | EX_RECIPE_ID (buy mode 2)   | DoctorLevel, extraattrs  |
// | fee line extra     | drugsafetycode, fee_type    | drugapprovalnumber,      |
// |                    |                             | NATION_SUBJECT_CODE      |
// | unknown fields     | fee lines    | dropped      | trade, recipes, lines    |
// | warning numbers    | the codec's warningNo       | 9008 date, 9013, 9999    |
// | hiscode, Chinese   | refused in plain documents  | refused in PB6 documents |
//
// hiscode is never decoded: the reader's Base64 switch turns its Chinese
// check on, and each set passes the switch its own way.
struct DrugstoreRecords {
  static constexpr bool kOffSite = false;
  static constexpr int kDiagnoseCodeLimit = 20;
  static int HiscodeSwitch(int pb6) { return pb6 == 1 ? 0 : 1; }
  static bool BillsTypeKnown(const std::wstring& t) { return t.empty() || t == L"2" || t == L"4"; }
  static constexpr const wchar_t* kBillsTypeWarning =
      L"单据类型字段内容错误，应该为2-西药或中成药处方；4-中草药处方；系统使用默认值空字符串，请联系HIS开发商依照医保接口规范进行修改。";
};

struct QelnRecords : DrugstoreRecords {
  using Trade = LCYBQELN::Trade;
  using Recipe = LCYBQELN::Recipe;
  using FeeItem = LCYBQELN::FeeItem;
  using Person = LCYBQELN::Person;
  using Warnings = LCYBQELN::StatInfoSeq;
  static std::string IcNo(const Person& person) { return WStringToString(person.ic_no); }
  // The QELN recipe keeps its date as "YYYY-MM-DD HH:MI:SS".
  static void SetRecipeDate(Recipe& recipe, double date) { recipe.recipedate = StringToWString(FormatDateTime(date)); }
  static void KeepExtraAttrs(XMLDoc& doc, XmlNode node, FeeItem& item) {
    doc.CollectExtraAttrs(node, item.extension, ExtraAttrKind::FeeItem);
  }
};

struct MzDivideRecords : DrugstoreRecords {
  using Trade = LCYB::Trade;
  using Recipe = LCYB::Recipe;
  using FeeItem = LCYB::FeeItem;
  using Person = chip::CardPersonInfo;
  using Warnings = LCYB::StatInfoSeq;
  static std::string IcNo(const Person& person) { return person.ic_no; }
  static void SetRecipeDate(Recipe& recipe, double date) { recipe.recipedate = date; }
  // The MZDivide fee line has no place for unknown attributes.
  static void KeepExtraAttrs(XMLDoc&, XmlNode, FeeItem&) {}
};

struct NationRecords {
  using Trade = LCYBDSNation::Trade;
  using Recipe = LCYBDSNation::Recipe;
  using FeeItem = LCYBDSNation::FeeItem;
  using Warnings = LCYBDSNation::StatInfoSeq;
  using Person = LCYBDSNation::Person;  // not read: the off-site sender is never signed
  static constexpr bool kOffSite = true;
  static constexpr int kDiagnoseCodeLimit = 50;
  static int HiscodeSwitch(int pb6) { return pb6; }
  static bool BillsTypeKnown(const std::wstring& t) {
    return t.empty() || t == L"1" || t == L"2" || t == L"4" || t == L"5";
  }
  static constexpr const wchar_t* kBillsTypeWarning =
      L"单据类型字段内容错误，应该为1-挂号；2-西药或中成药处方；4-中草药处方；5-检验治疗，系统使用默认值空字符串，请联系HIS开发商依照医保接口规范进行修改。";
  static void SetRecipeDate(Recipe& recipe, double date) { recipe.recipedate = StringToWString(FormatDateTime(date)); }
};

// The refusal of a document: its text becomes the engine's message.
struct Refusal {
  std::string text;
};

[[noreturn]] void Refuse(const wchar_t* text) { throw Refusal{WStringToString(text)}; }

// 1900-01-01 00:00:00, the date reader's mark of a missing or unreadable date.
constexpr double kMissingDate = 2.0;

// Keeps the first `units` UTF-16 units, never half a surrogate pair.
std::wstring CutUtf16(const std::wstring& text, size_t units) {
  size_t kept = 0, length = 0;
  for (; kept < text.size(); ++kept) {
    const size_t next = length + (static_cast<unsigned long>(text[kept]) > 0xFFFF ? 2 : 1);
    if (next > units) break;
    length = next;
  }
  return text.substr(0, kept);
}

size_t Utf16Length(const std::wstring& text) { return platform::WideToUtf16(text).size(); }

template <class R>
class DivideInfoParser {
 public:
  DivideInfoParser(DoXMLClass& codec, int pb6, typename R::Trade& trade, int& buyMode,
                   typename R::Warnings& warnings)
      : codec(codec), pb6(pb6), trade(trade), buyMode(buyMode), warnings(warnings) {}

  // The drugstore head: buy mode, operator and the (signed) sender.
  void Run(const std::string& psamNo, const typename R::Person& person, std::u16string_view text) {
    XmlNode top = LoadChecked(text);
    XmlNode input = doc.FindChild(top, "input");
    trade.psamNo = StringToWString(psamNo);

    XmlNode tradeinfo = doc.FindChild(input, "tradeinfo");
    doc.GetIntAttr(tradeinfo, "curetype", trade.curetype, 2, false);
    trade.number1 = 0;  // the buy mode goes to the caller, not into the request
    doc.GetIntAttr(tradeinfo, "buymode", buyMode, 1, false);
    if (buyMode != 1 && buyMode != 2) Refuse(L"购药方式字段的值不能为空，且只能为1或者2。");
    doc.GetTextAttr(tradeinfo, "operator", trade._cpp_operator, 20, true, pb6);
    ReadSender(top, tradeinfo, R::IcNo(person));
    if (trade.sender.empty()) Refuse(L"版本信息长度错误，不能为空。");
    if (Utf16Length(trade.sender) > 22) Refuse(L"版本信息长度错误，应不超过22。");

    ReadBody(input);
  }

  // The off-site head: operator, HIS trade number, cure and illness types,
  // the plain sender.
  void RunOffSite(const std::string& terminal, std::u16string_view text) {
    XmlNode top = LoadChecked(text);
    XmlNode input = doc.FindChild(top, "input");
    trade.text10 = StringToWString(terminal);
    XmlNode tradeinfo = doc.FindChild(input, "tradeinfo");
    doc.GetTextAttr(tradeinfo, "operator", trade.tradeoperator, 20, true, pb6);
    doc.GetTextAttr(tradeinfo, "Histradeno", trade.fundpayinfo.Histradeno, 30, false, 0);
    doc.GetIntAttr(tradeinfo, "curetype", trade.curetype, 2, false);
    doc.GetIntAttr(tradeinfo, "illtype", trade.illtype, 2, false);
    doc.CollectExtraAttrs(tradeinfo, trade.extrainfo, ExtraAttrKind::NationTradeInfo);
    trade.text59 = StringToWString(IntToString(pb6));
    std::string narrow;
    doc.GetAttr(top, "sender", narrow, false);
    const bool feenoMayBeEmpty = trade.curetype == 17 || trade.curetype == 18;
    doc.GetTextAttr(tradeinfo, "feeno", trade.feeno, 20, feenoMayBeEmpty, 0);
    trade.number33 = 0;
    trade.sender = StringToWString(narrow);
    if (trade.sender.empty()) Refuse(L"版本信息长度错误，不能为空。");
    if (Utf16Length(trade.sender) > 22) Refuse(L"版本信息长度错误，应不超过22。");
    ReadBody(input);
  }

 private:
  XmlNode LoadChecked(std::u16string_view text) {
    bool illegal = false;
    if (!doc.LoadText(text, illegal)) {
      if (illegal) Refuse(L"传入的分解串含有非法字符，不能进行费用分解的后续操作。");
      Refuse(L"无法创建DOMDocument对象，请检查是否安装了MS XML Parser 运行库!");
    }
    return doc.GetRoot();
  }

  void ReadBody(XmlNode input) {
    ReadRecipes(input);
    ReadFeeItems(doc.FindChild(input, "feeitemarray"));
    CheckDays();
    doc.Close();
  }

  // A recipe date the reader could not take (the off-site set numbers this
  // warning apart from the others).
  int DateWarningNo() const { return R::kOffSite ? 9008 : codec.warningNo; }
  int WarningNo() const { return R::kOffSite ? 9999 : codec.warningNo; }

  void Warn(const wchar_t* text) { Warn(std::wstring(text)); }
  void Warn(const std::wstring& text) { Warn(WarningNo(), text); }
  void Warn(int number, const std::wstring& text) { AddWarning(static_cast<short>(number), text, warnings); }

  // The plain sender is the HIS version itself. The signed one is the
  // prefix, the 17-character signature of the person's ic_no and the bill
  // number, then the version.
  void ReadSender(XmlNode top, XmlNode tradeinfo, const std::string& icNo) {
    std::string narrow;
    doc.GetAttr(top, "sender", narrow, false);
    const std::wstring sender = StringToWString(narrow);
    const std::wstring prefix = StringToWString(VersionSignaturePrefix());
    if (sender.compare(0, prefix.size(), prefix) != 0 || sender.size() < prefix.size()) {
      const bool feenoMayBeEmpty = trade.curetype == 17 || trade.curetype == 18;
      doc.GetTextAttr(tradeinfo, "feeno", trade.feeno, 20, feenoMayBeEmpty, 0);
      trade.signedVersion = 0;
      trade.sender = sender;
      return;
    }
    const size_t length = Utf16Length(sender);
    if (length != 27 && length != 28) Refuse(L"版本信息长度错误，应为27或者28。");
    doc.GetTextAttr(tradeinfo, "feeno", trade.feeno, 20, false, 0);
    if (trade.feeno.size() < 9) Refuse(L"传入的收费单据号不足9位，不能进行版本信息的校验。");
    // Without 11 characters of ic_no (no person read yet, or a short one)
    // there is nothing to check the signature against.
    if (icNo.size() < 11) Refuse(L"人员的医保手册号不足11位，不能进行版本信息的校验。");
    const std::string feeno = WStringToString(trade.feeno);
    const std::string signature = MakeVersionSignature(icNo.substr(0, 11) + feeno.substr(feeno.size() - 9));
    if (WStringToString(sender.substr(prefix.size(), 17)) != signature) Refuse(L"版本信息校验未通过。");
    trade.signedVersion = 1;
    trade.sender = sender.substr(prefix.size());
  }

  void ReadRecipes(XmlNode input) {
    XmlNode node = nullptr;
    if constexpr (R::kOffSite) {
      // The off-site bill may leave out the whole array.
      try {
        node = doc.FindChild(doc.FindChild(input, "recipearray"), "recipe");
      } catch (const std::exception&) {
        node = nullptr;
      }
    } else {
      std::wstring unused;
      node = doc.FindChild(doc.FindChild(input, "recipearray"), "recipe", unused, 0);
    }
    trade.recipes.clear();
    if (!node) return;  // a bill without prescriptions
    std::vector<std::wstring> keys;
    for (; node; node = XMLDoc::NextEntry(node)) {
      typename R::Recipe recipe = ReadRecipe(node);
      keys.push_back(recipe.diagnoseno + recipe.recipeno);
      trade.recipes.push_back(recipe);
    }
    if (!AllDistinct(keys)) Refuse(L"诊断序号与处方序号作为联合主键，发生主键冲突！");
    std::map<std::u16string, std::pair<int, std::wstring>> perRecipeNo;
    for (const auto& recipe : trade.recipes) {
      auto& entry = perRecipeNo[platform::WideToUtf16(recipe.recipeno)];
      ++entry.first;
      entry.second = recipe.recipeno;
    }
    for (const auto& [key, entry] : perRecipeNo)
      if (entry.first > 10)
        throw Refusal{WStringToString(L"诊断数目大于10条，不予进行分解操作！处方编号为：") +
                      WStringToString(entry.second)};
  }

  typename R::Recipe ReadRecipe(XmlNode node) {
    typename R::Recipe recipe{};
    recipe.recipetype = 0;
    doc.GetTextAttr(node, "diagnoseno", recipe.diagnoseno, 9, false, 0);
    doc.GetTextAttr(node, "recipeno", recipe.recipeno, 20, false, 0);
    double date = kMissingDate;
    doc.GetDateTimeAttr(node, "recipedate", date);
    R::SetRecipeDate(recipe, date);
    if (date == kMissingDate)
      Warn(DateWarningNo(), L"处方日期时间字段格式错误（应为YYYYMMDDHHMISS并不能为空），可能导致医保拒付，本版本系统将其默认为19000101000000，下一版本将进行强制校验，请联系HIS开发商依照医保接口规范进行修改。");
    doc.GetTextAttr(node, "diagnosename", recipe.diagnosename, 41, true, pb6);
    doc.GetTextAttr(node, "diagnosecode", recipe.diagnosecode, R::kDiagnoseCodeLimit, true, 0);
    doc.GetTextAttr(node, "medicalrecord", recipe.medicalrecord, 400, true, pb6);
    doc.GetTextAttr(node, "sectioncode", recipe.sectioncode, 4, true, 0);
    doc.GetTextAttr(node, "sectionname", recipe.sectionname, 20, true, pb6);
    doc.GetTextAttr(node, "hissectionname", recipe.hissectionname, 20, true, pb6);
    doc.GetTextAttr(node, "drname", recipe.drname, 0, true, pb6);
    doc.GetTextAttr(node, "drid", recipe.drid, 20, true, 0);
    doc.GetIntAttr(node, "recipetype", recipe.recipetype, 1, false);
    if (recipe.recipetype != 1 && recipe.recipetype != 2)
      Warn(L"处方类别字段内容错误，可能导致医保拒付，应该为1（医保内处方）或者2（医保外处方），请联系HIS开发商依照医保接口规范进行修改。");
    if constexpr (R::kOffSite) doc.GetTextAttr(node, "DoctorLevel", recipe.DoctorLevel, 3, false, 0);
    if (!doc.GetOptionalTextAttr(node, "helpmedicineflag", recipe.helpmedicineflag, 1, 0, 0) ||
        (recipe.helpmedicineflag != L"0" && recipe.helpmedicineflag != L"1")) {
      recipe.helpmedicineflag = L"0";
      Warn(L"代开药标识字段内容错误，可以为空，或者应该为1（代开药）或者0（非代开药），系统使用默认值0，请联系HIS开发商依照医保接口规范进行修改。");
    }
    if (!doc.GetOptionalTextAttr(node, "remark", recipe.remark, 100, 0, pb6))
      Warn(L"备注字段内容错误，可以为空，或者其长度不能超过100个字符（50个汉字），系统使用默认值空字符串，请联系HIS开发商依照医保接口规范进行修改。");
    if (!doc.GetOptionalTextAttr(node, "registertradeno", recipe.registertradeno, 22, 0, 0))
      Warn(L"挂号交易流水号字段内容错误，可以为空，其长度不应超过22位，系统使用默认值空字符串，请联系HIS开发商依照医保接口规范进行修改。");
    if (!doc.GetOptionalTextAttr(node, "billstype", recipe.billstype, 1, 0, 0) ||
        !R::BillsTypeKnown(recipe.billstype)) {
      recipe.billstype.clear();
      Warn(R::kBillsTypeWarning);
    }
    if constexpr (R::kOffSite) {
      doc.CollectExtraAttrs(node, recipe.extrainfo, ExtraAttrKind::NationRecipe);
    } else {
      if (buyMode != 1) doc.GetTextAttr(node, "EX_RECIPE_ID", recipe.EX_RECIPE_ID, 24, false, 0);
    }
    return recipe;
  }

  static constexpr size_t kLinesTheCachesHold = 1000;

  void ReadFeeItems(XmlNode feeitemarray) {
    XmlNode node = doc.FindChild(feeitemarray, "feeitem");
    trade.feeitems.clear();
    // Room for every line at once: a fee line is costly to copy when the
    // list grows.
    size_t lines = 0;
    for (XmlNode n = node; n; n = XMLDoc::NextEntry(n)) ++lines;
    trade.feeitems.reserve(lines);
    // Each line is read in its place in the list: a fee line is a few dozen
    // texts, and one moved into the list would touch all of them again. The
    // document is closed after the lines, so each line's nodes are freed as
    // soon as it is read. A long bill's tree (some 5 KB a line) outgrows the
    // caches; its freed nodes are gathered line by line while they are still
    // in them, or gathering them all later, cold, would cost more per line
    // the longer the bill. A shorter bill's stay in the caches anyway.
    const bool gatherEachLine = lines > kLinesTheCachesHold;
    while (node) {
      XmlNode next = XMLDoc::NextEntry(node);
      trade.feeitems.emplace_back();
      try {
        ReadFeeItem(node, trade.feeitems.back());
      } catch (...) {
        trade.feeitems.pop_back();
        throw;
      }
      doc.Discard(node);
      if (gatherEachLine) platform::GatherFreedBlocks();
      node = next;
    }
  }

  void ReadFeeItem(XmlNode node, typename R::FeeItem& item) {
    item.itemno = 0;
    item.itemtype = 0;
    item.unitprice = item.count = item.fee = item.feein = item.feeout = item.selfpay2 = 0.0;
    item.preferentialfee = 0.0;
    item.preferentialscale = 0;
    item.state = 0;
    item.days = 0;
    doc.GetItemIntAttr(node, "itemno", item.itemno, 9, false);
    if constexpr (!R::kOffSite) {
      if (buyMode != 1) doc.GetItemTextAttr(node, "EX_RECIPE_DETAIL_NO", item.EX_RECIPE_DETAIL_NO, 26, false, 0);
    }
    doc.GetItemTextAttr(node, "recipeno", item.recipeno, 20, false, 0);
    doc.GetItemTextAttr(node, "hiscode", item.hiscode, 40, false, R::HiscodeSwitch(pb6));
    ReadItemName(node, item.hisitemname);
    int number = 0;
    doc.GetItemIntAttr(node, "itemtype", number, 3, false);
    item.itemtype = static_cast<short>(number);
    doc.GetDecimalAttr(node, "unitprice", item.unitprice, 10, 4, false);
    doc.GetDecimalAttr(node, "count", item.count, 10, 2, false);
    doc.GetDecimalAttr(node, "fee", item.fee, 10, 4, false);
    doc.GetItemTextAttr(node, "dose", item.dose, 6, true, 0);
    doc.GetItemTextAttr(node, "specification", item.specification, 40, true, pb6);
    doc.GetItemTextAttr(node, "unit", item.unit, 20, true, pb6);
    doc.GetItemTextAttr(node, "howtouse", item.howtouse, 3, true, 0);
    doc.GetItemTextAttr(node, "dosage", item.dosage, 20, true, pb6);
    doc.GetItemTextAttr(node, "packaging", item.packaging, 10, true, pb6);
    doc.GetItemTextAttr(node, "minpackage", item.minpackage, 10, true, pb6);
    doc.GetItemTextAttr(node, "conversion", item.conversion, 10, true, pb6);
    doc.GetItemIntAttr(node, "days", item.days, 8, true);
    int babyflag = 0;
    doc.GetFlagAttr(node, "babyflag", babyflag);
    if (babyflag == 1) Refuse(L"该交易的明细列表中含有生育类项目，不予进行结算！");
    if constexpr (R::kOffSite) {
      ReadNationCodes(node, item);
    } else {
      bool tooLong = false;
      doc.GetWTextAttr(node, "drugsafetycode", item.drugsafetycode, 1000, tooLong, pb6);
      if (tooLong)
        Warn(L"HIS编码为" + item.hiscode + L"HIS名称为" + item.hisitemname +
             L"的明细项目电子监管码字段超长，系统将自动赋为空字符串");
      if (trade.signedVersion == 1) doc.GetItemTextAttr(node, "fee_type", item.fee_type, 4, false, 0);
      R::KeepExtraAttrs(doc, node, item);
    }
  }

  // The off-site fee line's approval number and national item code; fee_type
  // is known to the off-site list but kept nowhere.
  template <class Item>
  void ReadNationCodes(XmlNode node, Item& item) {
    bool tooLong = false;
    doc.GetWTextAttr(node, "drugapprovalnumber", item.drugapprovalnumber, 20, tooLong, pb6);
    if (tooLong)
      Warn(9013, L"HIS编码为" + item.hiscode + L"HIS名称为" + item.hisitemname +
                     L"的明细项目药品批准文号字段超长，系统将自动赋为空字符串");
    doc.GetWTextAttrPlain(node, "NATION_SUBJECT_CODE", item.NATION_SUBJECT_CODE, 0);
    if (!NoChineseChar(item.NATION_SUBJECT_CODE)) Refuse(L"国家收费项目编码不允许存在汉字字符！");
    if (Utf16Length(item.NATION_SUBJECT_CODE) > 40) Refuse(L"国家收费项目编码字段长度限长40！");
    doc.CollectExtraAttrs(node, item.extrainfo, ExtraAttrKind::NationFeeItem);
  }

  void ReadItemName(XmlNode node, std::wstring& name) {
    if (pb6 != 1) {
      doc.GetItemTextAttr(node, "itemname", name, 100, false, 0);
      return;
    }
    std::string raw;
    doc.GetAttr(node, "itemname", raw, false);
    std::string narrow = WStringToString(Base64ToWString(raw));
    TrimRight(narrow);
    TrimLeft(narrow);
    name = StringToWString(narrow);
    if (HasIllegalChar(name)) Refuse(L"itemname（项目名称）字段含有非法字符！");
    if (name.empty()) Refuse(L"itemname（项目名称）字段不能为空！");
    name = CutUtf16(name, 100);
  }

  // Every line over 300 days is named in the one refusal.
  void CheckDays() {
    std::string text;
    for (const auto& item : trade.feeitems)
      if (item.days > 300)
        text += WStringToString(L"“") + WStringToString(item.hisitemname) +
                WStringToString(L"”明细条目的用药天数大于300天\r\n");
    if (!text.empty()) throw Refusal{text + WStringToString(L"不予进行分解操作！")};
  }

  DoXMLClass& codec;
  const int pb6;
  typename R::Trade& trade;
  int& buyMode;
  typename R::Warnings& warnings;
  XMLDoc doc;
};

int ParseNationDivideInfoOf(DoXMLClass& codec, int pb6, const std::string& terminal, LCYBDSNation::Trade& trade,
                            std::u16string_view input, std::string& message, LCYBDSNation::StatInfoSeq& warnings) {
  int noBuyMode = 1;
  try {
    DivideInfoParser<NationRecords>(codec, pb6, trade, noBuyMode, warnings).RunOffSite(terminal, input);
    return 0;
  } catch (const Refusal& refusal) {
    message = refusal.text;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = WStringToString(L"解析费用分解输入串发生错误，请严格按照接口文档书写输入串。");
  }
  return -1;
}

template <class R>
int ParseDivideInfoOf(DoXMLClass& codec, int pb6, const std::string& psamNo, const typename R::Person& person,
                      typename R::Trade& trade, std::u16string_view input, int& buyMode, std::string& message,
                      typename R::Warnings& warnings) {
  try {
    DivideInfoParser<R>(codec, pb6, trade, buyMode, warnings).Run(psamNo, person, input);
    return 0;
  } catch (const Refusal& refusal) {
    message = refusal.text;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = WStringToString(L"解析费用分解输入串发生错误，请严格按照接口文档书写输入串。");
  }
  return -1;
}

}  // namespace

int DoXMLClass::ParseDivideInfoQeln(int pb6, const std::string& psamNo, const LCYBQELN::Person& person,
                                    LCYBQELN::Trade& trade, std::u16string_view input, int& buyMode,
                                    std::string& message, LCYBQELN::StatInfoSeq& warnings) {
  return ParseDivideInfoOf<QelnRecords>(*this, pb6, psamNo, person, trade, input, buyMode, message, warnings);
}

int DoXMLClass::ParseDivideInfo(int pb6, const std::string& psamNo, const chip::CardPersonInfo& person,
                                LCYB::Trade& trade, std::u16string_view input, int& buyMode, std::string& message,
                                LCYB::StatInfoSeq& warnings) {
  return ParseDivideInfoOf<MzDivideRecords>(*this, pb6, psamNo, person, trade, input, buyMode, message, warnings);
}

int DoXMLClass::ParseNationDivideInfo(int pb6, const std::string& terminal, LCYBDSNation::Trade& trade,
                                      std::u16string_view input, std::string& message,
                                      LCYBDSNation::StatInfoSeq& warnings) {
  return ParseNationDivideInfoOf(*this, pb6, terminal, trade, input, message, warnings);
}
