// The validating readers of input fields. Each reads one field of an input
// document with the limits its parser fixes, and either stores the value or
// throws std::runtime_error whose ANSI text names the field by its label.
#include <algorithm>
#include <charconv>
#include <climits>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "support/text_convert.h"
#include "support/base64.h"
#include "support/number_text.h"
#include "support/ole_date.h"
#include "support/text_checks.h"
#include "support/text_trim.h"
#include "documents/xml_doc.h"

using namespace xml_doc_detail;

namespace {

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Ansi(const wchar_t* text) { return WStringToString(text); }

[[noreturn]] void Fail(std::string message) { throw std::runtime_error(message); }

// label + text, e.g. "单价" + "整数位数据超长！".
[[noreturn]] void FailLabel(std::string_view name, const wchar_t* text) {
  Fail(FieldLabel(name) + Ansi(text));
}

// "解析xml错误：" + label + text.
[[noreturn]] void FailParse(std::string_view name, const wchar_t* text) {
  Fail(Ansi(L"解析xml错误：") + FieldLabel(name) + Ansi(text));
}

[[noreturn]] void FailNotANumber(std::string_view name) {
  FailParse(name, L"字段应该为数字型，请确认！");
}

[[noreturn]] void FailAttributeMissing(std::string_view name) {
  Fail(Ansi(L"解析xml错误：未找到") + std::string(name) + "(" + FieldLabel(name) + ")" +
       Ansi(L"属性！"));
}

// Length in UTF-16 units, as the wide texts of the documents count.
size_t WideLength(const std::wstring& value) {
  size_t length = 0;
  for (wchar_t c : value) length += static_cast<unsigned long>(c) > 0xFFFF ? 2 : 1;
  return length;
}

// Keeps the first `units` UTF-16 units, never half a surrogate pair.
void CutWide(std::wstring& value, int units) {
  size_t kept = 0, length = 0;
  const size_t limit = units > 0 ? static_cast<size_t>(units) : 0;
  while (kept < value.size()) {
    size_t next = length + (static_cast<unsigned long>(value[kept]) > 0xFFFF ? 2 : 1);
    if (next > limit) break;
    length = next;
    ++kept;
  }
  value.resize(kept);
}

bool IsPlainAscii(const std::wstring& value) {
  return std::all_of(value.begin(), value.end(), [](wchar_t c) { return c > 0 && c < 0x80; });
}

// Length of the ANSI form; plain ASCII is its own.
size_t NarrowLength(const std::wstring& value) {
  return IsPlainAscii(value) ? value.size() : WStringToString(value).size();
}

// A Base64-coded value is decoded; the decoded text must not hold "'" or "|",
// which the raw input check could not see.
// The whole value is decoded (up to a zero byte, as Base64ToWString reads
// it), so that a value too long for its field gets the field's message.
void DecodeBase64(std::string_view name, std::wstring& value) {
  const std::vector<unsigned char> bytes = Base64Decode(WStringToString(value));
  const auto end = std::find(bytes.begin(), bytes.end(), 0);
  value = StringToWString(std::string(bytes.begin(), end));
  if (HasIllegalChar(value)) FailLabel(name, L"含有非法字符！");
}

void CheckNoChinese(std::string_view name, const std::wstring& value) {
  if (!NoChineseChar(value)) FailLabel(name, L"不允许存在汉字字符！");
}

// The value as its ANSI form gives it back ("?" for what code page 936
// cannot hold), without the whitespace " \f\n\t\r\v" around it. No byte of
// a double-byte character is whitespace, so trimming the wide text is
// trimming the narrow one.
void Trim(std::wstring& value) {
  // Plain ASCII without a null character crosses the code page unchanged.
  if (!IsPlainAscii(value)) value = AnsiRoundTrip(value);
  constexpr const wchar_t* kWhitespace = L" \f\n\t\r\v";
  const size_t last = value.find_last_not_of(kWhitespace);
  value.erase(last == std::wstring::npos ? 0 : last + 1);
  value.erase(0, value.find_first_not_of(kWhitespace));
}

// Digits with at most one point and at least one digit; the empty text
// counts as a number (the readers test emptiness themselves). A text like
// "12.5.9" or "." is not a number.
bool IsNumberText(std::string_view text) {
  if (text.empty()) return true;
  if (!IsDecimalText(text)) return false;
  return std::count(text.begin(), text.end(), '.') <= 1 &&
         std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Value of the leading digits; a value beyond int saturates.
int LeadingDigits(std::string_view text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
  }
  return static_cast<int>(value);
}

// Value of a text of digits with at most one point, correctly rounded and
// without the locale.
double DecimalValue(std::string_view text) {
  double value = 0;
  if (!text.empty() && text != ".")
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return value;
}

bool ReadWideAttribute(xmlAttr* attr, std::wstring& value) {
  if (!attr) return false;
  value = NodeText(reinterpret_cast<const xmlNode*>(attr));
  return true;
}

}  // namespace

bool XMLDoc::GetTextAttr(XmlNode node, std::string_view name, std::wstring& value, int maxLength,
                         bool mayBeEmpty, int base64) {
  FindChild(node, name, value, 1);
  if (base64 == 1) DecodeBase64(name, value);
  size_t length;
  if (OneOf(name, {"diagnosename", "medicalrecord", "sectionname", "hissectionname"})) {
    if (OneOf(name, {"sectionname", "hissectionname"})) CutWide(value, maxLength);
    length = WideLength(value);
  } else {
    length = NarrowLength(value);
  }
  if (OneOf(name, {"feeno", "diagnoseno", "recipeno", "diagnosecode", "sectioncode", "drid"}))
    CheckNoChinese(name, value);
  if (length == 0 && !mayBeEmpty) FailLabel(name, L"输入数据不能为空！");
  if (maxLength != 0 && static_cast<long long>(length) > maxLength) FailLabel(name, L"输入数据超长！");
  return true;
}

bool XMLDoc::GetOptionalTextAttr(XmlNode node, std::string_view name, std::wstring& value,
                                 int maxLength, int, int base64) {
  const bool emptyByDefault = OneOf(name, {"remark", "registertradeno", "billstype"});
  if (!FindChild(node, name, value, 0)) {
    value = emptyByDefault ? L"" : L"0";
    return true;
  }
  if (base64 == 1) DecodeBase64(name, value);
  if (OneOf(name, {"registertradeno", "billstype"})) CheckNoChinese(name, value);
  if (static_cast<long long>(NarrowLength(value)) > maxLength) {
    if (emptyByDefault) {
      value.clear();
      return false;
    }
    if (name == "helpmedicineflag") {
      value = L"0";
      return false;
    }
    FailLabel(name, L"字段超长！");
  }
  return true;
}

bool XMLDoc::GetIntAttr(XmlNode node, std::string_view name, int& number, unsigned maxLength,
                        bool mayBeEmpty) {
  std::string text;
  FindChild(node, name, text);
  RemoveWhitespace(text);
  if (text.empty()) {
    if (!mayBeEmpty) FailLabel(name, L"输入数据不能为空！");
    number = 0;
    return true;
  }
  if (text.size() > maxLength) FailLabel(name, L"输入数据超长！");
  if (text.find('.') != std::string::npos) FailParse(name, L"字段应为整型变量，请确认！");
  if (!IsNumberText(text)) FailNotANumber(name);
  number = LeadingDigits(text);
  return true;
}

bool XMLDoc::GetDateTimeAttr(XmlNode node, std::string_view name, double& date) {
  std::string text;
  FindChild(node, name, text);  // a missing element keeps its own message
  // A short or empty text is the mark of a missing date: 1900-01-01 00:00:00.
  if (text.size() < 14) text = "19000101000000";
  try {
    date = ParseCompactDateTime(text);
  } catch (const std::exception& e) {
    Fail(Ansi(L"解析") + std::string(name) + "(" + FieldLabel(name) + ")" + Ansi(L"节点错误：") +
         e.what());
  }
  return true;
}

bool XMLDoc::GetAttr(XmlNode node, std::string_view name, std::string& value, bool optional) {
  if (xmlAttr* attr = FindAttribute(node, name)) {
    value = NodeAnsi(reinterpret_cast<const xmlNode*>(attr));
    return true;
  }
  if (optional) return true;
  FailAttributeMissing(name);
}

namespace {
// How a fee line's text field is read: trimmed; cut and counted in UTF-16
// units (else counted in ANSI bytes); refused when it holds Chinese. A name
// not listed has none of these.
struct ItemTextRule {
  std::string_view name;
  bool trim, wide, noChinese;
};
constexpr ItemTextRule kItemTextRules[] = {
    {"hiscode", true, false, false},       {"itemname", true, true, false},
    {"recipeno", true, false, true},       {"dose", true, false, true},
    {"specification", true, true, false},  {"unit", true, true, false},
    {"howtouse", true, false, true},       {"dosage", true, true, false},
    {"packaging", true, true, false},      {"minpackage", true, true, false},
    {"conversion", true, true, false},     {"fee_type", true, false, false},
};

ItemTextRule ItemTextRuleOf(std::string_view name) {
  for (const ItemTextRule& rule : kItemTextRules)
    if (rule.name == name) return rule;
  return {name, false, false, false};
}
}  // namespace

bool XMLDoc::GetItemTextAttr(XmlNode node, std::string_view name, std::wstring& value,
                             int maxLength, bool mayBeEmpty, int base64) {
  if (!ReadWideAttribute(FindAttribute(node, name), value)) FailAttributeMissing(name);
  const ItemTextRule rule = ItemTextRuleOf(name);
  if (rule.trim) Trim(value);
  if (base64 == 1 && name != "hiscode") DecodeBase64(name, value);
  size_t length;
  if (rule.wide) {
    CutWide(value, maxLength);
    length = WideLength(value);
  } else {
    length = NarrowLength(value);
  }
  if (length == 0 && !mayBeEmpty) FailLabel(name, L"输入数据不能为空！");
  if (static_cast<long long>(length) > maxLength) FailLabel(name, L"输入数据超长！");
  if (rule.noChinese || (name == "hiscode" && base64 == 1)) CheckNoChinese(name, value);
  return true;
}

bool XMLDoc::GetItemIntAttr(XmlNode node, std::string_view name, int& number, int maxLength,
                            bool mayBeEmpty) {
  std::string text;
  GetAttr(node, name, text, false);
  if (OneOf(name, {"itemno", "itemtype", "days"})) RemoveWhitespace(text);
  if (text.find('.') != std::string::npos) FailParse(name, L"字段应为整型变量，请确认！");
  if (text.empty() && !mayBeEmpty) FailParse(name, L"字段不能为空，请确认！");
  if (static_cast<long long>(text.size()) > maxLength)
    Fail(Ansi(L"解析xml错误：") + FieldLabel(name) + Ansi(L"字段最大长度为：") + IntToString(maxLength) +
         Ansi(L"，请确认！"));
  if (!IsNumberText(text)) FailNotANumber(name);
  number = LeadingDigits(text);
  return true;
}

bool XMLDoc::GetDecimalAttr(XmlNode node, std::string_view name, double& number, int totalDigits,
                            int decimalDigits, bool mayBeEmpty) {
  std::string text;
  GetAttr(node, name, text, false);
  if (OneOf(name, {"count", "unitprice", "fee"})) RemoveWhitespace(text);
  if (text.empty() && !mayBeEmpty) FailLabel(name, L"数据为必填项！");
  const long long length = static_cast<long long>(text.size());
  const size_t point = text.find('.');
  if (point == std::string::npos) {
    if (length > totalDigits)
      FailLabel(name, L"数据超长！");
    else if (length > totalDigits - decimalDigits)
      FailLabel(name, L"整数位数据超长！");
  } else {
    const long long p = static_cast<long long>(point);
    if (length > totalDigits + 1)
      FailLabel(name, L"数据超长！");
    else if (length - p - 1 > decimalDigits)
      FailLabel(name, L"小数位数据超长！");
    else if (p > totalDigits - decimalDigits)
      FailLabel(name, L"整数位数据超长！");
  }
  if (!IsNumberText(text)) FailNotANumber(name);
  number = DecimalValue(text);
  return true;
}

bool XMLDoc::GetFlagAttr(XmlNode node, std::string_view name, int& number) {
  number = 0;
  std::string text;
  GetAttr(node, name, text, true);
  if (IsDecimalText(text)) number = LeadingDigits(text);
  return false;
}

bool XMLDoc::GetWTextAttr(XmlNode node, std::string_view name, std::wstring& value,
                          unsigned maxLength, bool& tooLong, int base64) {
  if (!GetWTextAttrPlain(node, name, value, base64)) return false;
  if (WideLength(value) > maxLength) {
    tooLong = true;
    value.clear();
  }
  return true;
}

bool XMLDoc::GetWTextAttrPlain(XmlNode node, std::string_view name, std::wstring& value,
                               int base64) {
  std::wstring found;
  if (!ReadWideAttribute(FindAttribute(node, name), found)) return false;
  value = std::move(found);
  Trim(value);
  if (base64 == 1) DecodeBase64(name, value);
  return true;
}

void XMLDoc::CollectExtraAttrs(XmlNode node, ExtraAttrMap& extra, ExtraAttrKind kind) {
  if (!node) return;
  auto keep = [&](const xmlNode* entry) {
    // Plain ASCII names, nearly all, are looked up without a conversion.
    const std::string_view plain = PlainName(entry);
    if (!plain.empty()) {
      if (!IsKnownField(kind, plain)) extra[std::wstring(plain.begin(), plain.end())] = NodeText(entry);
      return;
    }
    std::wstring name = StringToWString(NodeName(entry));
    if (!IsKnownField(kind, name)) extra[name] = NodeText(entry);
  };
  const bool fromAttributes = kind == ExtraAttrKind::FeeItem || kind == ExtraAttrKind::NationFeeItem;
  if (fromAttributes) {
    if (node->type != XML_ELEMENT_NODE) return;
    for (xmlAttr* attr = node->properties; attr; attr = attr->next)
      keep(reinterpret_cast<const xmlNode*>(attr));
  } else {
    for (xmlNode* child = node->children; child; child = child->next)
      if (child->type == XML_ELEMENT_NODE) keep(child);
  }
}
