/*
 * Finds the printed name of an insurance type code by scanning a table. Names are held as UTF-8
 * and converted to ANSI on return. Entries without a name take one from the year of the trade.
 */
#include "receipt_data/insurance_type_name.h"

#include "support/ole_date.h"
#include "platform/codepage.h"
#include "receipt_data/receipt_document.h"

using platform::Utf8ToAnsi;

namespace receipt_data {
namespace {

struct TypeName {
  const char* code;
  const char* name;  // nullptr: the resident scheme, named by the year
};

const TypeName kTypeNames[] = {
    {"1", "基本养老保险"},
    {"2", "失业保险"},
    {"3", "城镇职工"},
    {"4", "工伤保险"},
    {"5", "生育保险"},
    {"6", "企业补充养老保险"},
    {"7", "个人储蓄性养老保险"},
    {"8", "预提补充医疗保险"},
    {"81", "退休人员统一补充医疗保险"},
    {"20", "大额医疗互助"},
    {"30", "公务员医疗补助"},
    {"31", "离休统筹"},
    {"32", "公疗医照"},
    {"91", nullptr},
    {"92", nullptr},
    {"93", nullptr},
    {"911", nullptr},
    {"33", "超转人员"},
};

constexpr int kResidentRenameYear = 2018;

}  // namespace

std::string GetInsuranceTypeName(const LCYBQELN::Trade& trade, const std::string& code) {
  for (const auto& t : kTypeNames) {
    if (code != t.code) continue;
    if (t.name) return Utf8ToAnsi(t.name);
    // A trade of 2017 gives 城镇居民, one of 2018 gives 城乡居民.
    const int year = GetDateYear(ParseDate(platform::WideToNarrow(trade.tradedate)));
    return Utf8ToAnsi(year < kResidentRenameYear ? "城镇居民" : "城乡居民");
  }
  // Codes absent from the table end here, among them "300", which LocalInsuranceType makes from
  // "3", so both print the same name.
  return Utf8ToAnsi("城镇职工");
}

}  // namespace receipt_data
