// The Chinese labels by which the reader messages name input fields, and the
// lists of the fields each kind of node is known to carry.
#include <algorithm>
#include <string_view>
#include <iterator>
#include <map>

#include "support/text_convert.h"
#include "documents/xml_doc.h"

namespace {

// One row of the label table; name is the exact key FieldLabel looks up, label the wide text it
// converts to ANSI.
struct Label {
  const char* name;
  const wchar_t* label;
};

// Row order does not matter. Unlike the field lists below, these keys are matched with their case,
// so EX_RECIPE_ID must be asked for in capitals. A field without a row, such as babyflag, gets an
// empty label.
constexpr Label kLabels[] = {
    {"curetype", L"就诊类型"},
    {"illtype", L"就诊方式"},
    {"feeno", L"收费单据号"},
    {"diagnoseno", L"诊断序号"},
    {"recipeno", L"处方序号"},
    {"recipedate", L"处方日期时间"},
    {"diagnosename", L"诊断名称"},
    {"diagnosecode", L"诊断编码"},
    {"medicalrecord", L"病历信息"},
    {"sectioncode", L"就诊科别代码"},
    {"sectionname", L"就诊科别名称"},
    {"hissectionname", L"his就诊科别名称"},
    {"drid", L"医师编号"},
    {"drname", L"医师姓名"},
    {"recipetype", L"处方类别"},
    {"itemno", L"项目序号"},
    {"hiscode", L"HIS项目代码"},
    {"itemname", L"HIS项目名称"},
    {"itemtype", L"项目类别"},
    {"unitprice", L"单价"},
    {"count", L"数量"},
    {"fee", L"项目总金额"},
    {"dose", L"剂型"},
    {"specification", L"规格"},
    {"unit", L"单位"},
    {"howtouse", L"用法"},
    {"dosage", L"单次用量"},
    {"packaging", L"包装单位"},
    {"minpackage", L"最小包装"},
    {"conversion", L"换算率"},
    {"days", L"天数"},
    {"fee_type", L"收费类别"},
    {"operator", L"操作员姓名"},
    {"injury_id", L"工伤证号"},
    {"helpmedicineflag", L"代开药标识"},
    {"remark", L"备注"},
    {"registertradeno", L"挂号交易流水号"},
    {"billstype", L"单据类型"},
    {"drugsafetycode", L"电子监管码"},
    {"buymode", L"购药方式"},
    {"EX_RECIPE_ID", L"外配处方流水号"},
    {"EX_RECIPE_DETAIL_NO", L"外配处方明细流水号"},
};

// Equal without regard to the case of a-z; the name may be wide or plain
// ASCII.
template <class Char>
bool SameName(std::basic_string_view<Char> name, std::wstring_view known) {
  // Equal lengths are settled first because the loop indexes known by positions of name.
  if (name.size() != known.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Both characters are widened to one unsigned type so that char and wchar_t compare by value.
    // A non-ASCII byte in a plain name turns into a value above 0x7F and so matches none of the
    // ASCII names in the lists.
    unsigned long x = static_cast<unsigned long>(name[i]), y = static_cast<unsigned long>(known[i]);
    // Folds by arithmetic instead of the locale: 'N' (78) becomes 'n' (110), while characters
    // outside A-Z stay as they are.
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// Takes the list by array reference so that its length N is deduced; a list can grow without a
// count to keep in step.
template <size_t N, class Char>
bool Knows(const std::wstring_view (&names)[N], std::basic_string_view<Char> name) {
  return std::any_of(std::begin(names), std::end(names),
                     [&](std::wstring_view known) { return SameName(name, known); });
}

// CollectExtraAttrs keeps whatever these lists do not name, so adding a name to a list also
// removes that field from the collected extras of its kind.
constexpr std::wstring_view kTradeInfo[] = {L"curetype", L"illtype", L"feeno", L"operator"};
// Differs from kNationFeeItem only in the last name, so ex_recipe_detail_no is known here but
// counts as an extra on a national fee line. A field common to both must be added to both.
constexpr std::wstring_view kFeeItem[] = {
    L"itemno", L"recipeno", L"hiscode", L"itemname", L"itemtype", L"unitprice", L"count",
    L"fee", L"dose", L"specification", L"unit", L"howtouse", L"dosage", L"packaging",
    L"minpackage", L"conversion", L"days", L"babyflag", L"drugapprovalnumber", L"fee_type",
    L"ex_recipe_detail_no"};
constexpr std::wstring_view kRecipe[] = {
    L"diagnoseno", L"recipeno", L"recipedate", L"diagnosecode", L"diagnosename",
    L"medicalrecord", L"sectioncode", L"sectionname", L"hissectionname", L"drid", L"drname",
    L"recipetype", L"helpmedicineflag", L"remark", L"registertradeno", L"billstype",
    L"FaceIdentifySn", L"similarity", L"md5", L"helpmedicineName", L"IDType",
    L"helpmedicineIDNO"};
// Histradeno also covers an element written HisTradeNo, because SameName ignores case.
constexpr std::wstring_view kNationTradeInfo[] = {L"curetype", L"illtype", L"feeno", L"operator",
                                               L"Histradeno"};
constexpr std::wstring_view kNationRecipe[] = {
    L"diagnoseno", L"recipeno", L"recipedate", L"diagnosecode", L"diagnosename",
    L"medicalrecord", L"sectioncode", L"sectionname", L"hissectionname", L"drid", L"drname",
    L"recipetype", L"helpmedicineflag", L"remark", L"registertradeno", L"billstype",
    L"DoctorLevel"};
constexpr std::wstring_view kNationFeeItem[] = {
    L"itemno", L"recipeno", L"hiscode", L"itemname", L"itemtype", L"unitprice", L"count",
    L"fee", L"dose", L"specification", L"unit", L"howtouse", L"dosage", L"packaging",
    L"minpackage", L"conversion", L"days", L"babyflag", L"drugapprovalnumber", L"fee_type",
    L"NATION_SUBJECT_CODE"};

}  // namespace

// The table is built and converted once, on the first call. The reference returned stays valid
// afterwards, since both the map and the empty fallback are static and never changed. An unknown
// name gives the empty text, not an error, so a message built from it simply lacks its label.
const std::string& FieldLabel(std::string_view name) {
  // The transparent std::less<> lets find take the string_view without building a std::string for
  // each lookup.
  static const std::map<std::string, std::string, std::less<>> labels = [] {
    std::map<std::string, std::string, std::less<>> table;
    for (const Label& entry : kLabels) table.emplace(entry.name, WStringToString(entry.label));
    return table;
  }();
  static const std::string none;
  auto found = labels.find(name);
  return found == labels.end() ? none : found->second;
}

bool IsTradeInfoAttr(const std::wstring& name) { return Knows(kTradeInfo, std::wstring_view(name)); }
bool IsFeeItemAttr(const std::wstring& name) { return Knows(kFeeItem, std::wstring_view(name)); }
bool IsRecipeAttr(const std::wstring& name) { return Knows(kRecipe, std::wstring_view(name)); }
bool IsNationTradeInfoAttr(const std::wstring& name) { return Knows(kNationTradeInfo, std::wstring_view(name)); }
bool IsNationRecipeAttr(const std::wstring& name) { return Knows(kNationRecipe, std::wstring_view(name)); }
bool IsNationFeeItemAttr(const std::wstring& name) { return Knows(kNationFeeItem, std::wstring_view(name)); }

namespace {
// Picks the list for the kind once for both character types, so the two IsKnownField overloads
// cannot drift apart.
template <class Char>
bool KnownField(ExtraAttrKind kind, std::basic_string_view<Char> name) {
  switch (kind) {
    case ExtraAttrKind::FeeItem: return Knows(kFeeItem, name);
    case ExtraAttrKind::NationFeeItem: return Knows(kNationFeeItem, name);
    case ExtraAttrKind::NationTradeInfo: return Knows(kNationTradeInfo, name);
    case ExtraAttrKind::NationRecipe: return Knows(kNationRecipe, name);
    case ExtraAttrKind::TradeInfo: return Knows(kTradeInfo, name);
  }
  // Reached only by a kind without a case above; no field is then known, and CollectExtraAttrs
  // would keep them all.
  return false;
}
}  // namespace

// Lets CollectExtraAttrs test a plain ASCII name without first converting it to wide text.
bool IsKnownField(ExtraAttrKind kind, std::string_view asciiName) { return KnownField(kind, asciiName); }
bool IsKnownField(ExtraAttrKind kind, const std::wstring& name) { return KnownField(kind, std::wstring_view(name)); }
