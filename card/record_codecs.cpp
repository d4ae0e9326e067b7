/*
 * Converts fixed-width card records to structs and back. For the yearly and cycle records, one
 * list of fields (pointer, kind, width in bytes) serves both PackFields and UnpackFields, so
 * writing and reading share one byte order. The lists point into a struct that must outlive the
 * call, and the pack functions fill them from local copies because the pointers are not const. The
 * person block is only decoded, straight from fixed offsets, and its checks throw CardException.
 */
#include "card/record_codecs.h"

#include <cstring>
#include <string>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/field_codec.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
// The widths add up to 23 bytes, or 41 with the three amounts of the new layout, which come last
// so that both layouts start alike.
std::vector<Field> MzFields(CardMzInfo& m, bool newLayout) {
  std::vector<Field> f = {
      {&m.year, kFieldInteger, 2},          {&m.settleCount, kFieldInteger, 2},
      {&m.insuranceCost, kFieldAmount, 6},  {&m.largePayment, kFieldAmount, 6},
      {&m.afterCapAmount, kFieldAmount, 6}, {&m.chronicCount, kFieldInteger, 1}};
  if (newLayout) {
    f.push_back({&m.amount7, kFieldAmount, 6});
    f.push_back({&m.amount8, kFieldAmount, 6});
    f.push_back({&m.amount9, kFieldAmount, 6});
  }
  return f;
}

std::vector<unsigned char> PackTwo(const CardMzInfo& a, const CardMzInfo& b, bool newLayout) {
  CardMzInfo first = a, second = b;
  std::vector<Field> fields = MzFields(first, newLayout);
  const std::vector<Field> more = MzFields(second, newLayout);
  fields.insert(fields.end(), more.begin(), more.end());
  return PackFields(fields);
}

CardMzInfo UnpackOne(const unsigned char* bytes, int size, bool newLayout) {
  CardMzInfo m;
  UnpackFields(bytes, size, MzFields(m, newLayout));
  return m;
}

// The byte zero points to sits between the amounts and the text: packing writes the caller's 0,
// and unpacking puts the card's byte there, where it is ignored.
std::vector<Field> InHospFields(InHospYearTreatment& y, unsigned char* zero) {
  std::vector<Field> f = {{&y.year, kFieldInteger, 2}, {&y.settleCount, kFieldInteger, 2}};
  for (double& a : y.amounts) f.push_back({&a, kFieldAmount, 6});
  f.push_back({zero, kFieldBytes, 1});
  f.push_back({&y.text, kFieldText, 22});
  return f;
}

std::vector<Field> CycleFields(TreatmentCycleInfo& c) {
  return {{&c.flag, kFieldInteger, 1},   {&c.date, kFieldDate, 4},
          {&c.flag2, kFieldInteger, 1},  {&c.amount1, kFieldAmount, 6},
          {&c.amount2, kFieldAmount, 6}, {&c.date1, kFieldDate, 4},
          {&c.amount3, kFieldAmount, 6}, {&c.amount4, kFieldAmount, 6},
          {&c.date2, kFieldDate, 4},     {&c.amount5, kFieldAmount, 6},
          {&c.amount6, kFieldAmount, 6}, {&c.date3, kFieldDate, 4}};
}

// A text field: the bytes up to the first zero.
std::string TextAt(const unsigned char* block, int offset, int length) {
  // strnlen stops at the field's width, so a field filled to its end without a zero does not run
  // into the next one.
  const char* p = reinterpret_cast<const char*>(block + offset);
  return std::string(p, strnlen(p, static_cast<size_t>(length)));
}

int DigitAt(const unsigned char* block, int offset, int fallback) {
  const unsigned char c = block[offset];
  return (c >= '0' && c <= '9') ? c - '0' : fallback;
}

bool AllZero(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// An empty value passes, which makes these codes optional; any other must match the length
// exactly, counted in bytes.
void RequireLength(const std::string& s, size_t length, const char* utf8Message) {
  if (!s.empty() && s.size() != length) throw CardException(Utf8ToAnsi(utf8Message), -1);
}
}  // namespace

std::vector<unsigned char> PackMzInfoNew(const CardMzInfo& first, const CardMzInfo& second) {
  return PackTwo(first, second, true);
}

std::pair<CardMzInfo, CardMzInfo> UnpackMzInfoNew(const unsigned char* bytes) {
  return {UnpackOne(bytes, kMzYearNewSize, true),
          UnpackOne(bytes + kMzYearNewSize, kMzYearNewSize, true)};
}

std::vector<unsigned char> PackMzInfoOld(const CardMzInfo& first, const CardMzInfo& second) {
  return PackTwo(first, second, false);
}

std::pair<CardMzInfo, CardMzInfo> UnpackMzInfoOld(const unsigned char* bytes) {
  CardMzInfo first = UnpackOne(bytes, kMzYearOldSize, false);
  const unsigned char* second = bytes + kMzYearOldSize;
  // Checked before the rest is decoded. A second record of zero bytes reads as year 0 and is
  // refused here, while BCD 20 24 reads as 2024 and passes.
  if (BcdToInt(second, 2) < 2000)
    throw CardException(Utf8ToAnsi(u8"卡内存储的门诊待遇信息年度错误！"), kErrMzYear);
  CardMzInfo next = UnpackOne(second, kMzYearOldSize, false);
  if (first.year == next.year)
    throw CardException(Utf8ToAnsi(u8"卡内存储的门诊待遇信息年度重叠！"), kErrMzYearOverlap);
  return {first, next};
}

// Reads up to offset 267, so the block needs at least 268 bytes. Fields are stored as they are
// read, so when a check throws, p keeps the values already set.
void DecodePersonBlock(const unsigned char* b, CardPersonInfo& p, double referenceDate,
                       int archiveBirthDate) {
  p.card_no = TextAt(b, 0, 12);
  if (p.card_no.empty()) throw CardException(Utf8ToAnsi(u8"卡号不能为空！"), -1);
  p.id_no = TextAt(b, 12, 18);
  if (p.id_no.empty()) throw CardException(Utf8ToAnsi(u8"社会保障号码不能为空！"), -1);
  p.personname = TextAt(b, 30, 30);
  if (p.personname.empty()) throw CardException(Utf8ToAnsi(u8"姓名不能为空！"), -1);
  p.personname += TextAt(b, 60, 20);
  p.sex = SexCodeOf(b[80], p.sex);
  p.nation = BcdToInt(b + 81, 1);
  p.birthday = BcdToDate(b + 82);
  p.ic_no = TextAt(b, 86, 12);
  if (p.ic_no.size() != 12) throw CardException(Utf8ToAnsi(u8"医保手册号长度错误"), -1);
  p.medical_id_no = TextAt(b, 98, 18);
  const double typeChangeDate = BcdToDate(b + 124);
  // The block holds two person types and a change date: the type at 116 applies while that date is
  // later than referenceDate, the one at 122 from the date itself on.
  p.persontype = typeChangeDate > referenceDate ? BcdToInt(b + 116, 2) : BcdToInt(b + 122, 2);
  p.fundtype = BcdToInt(b + 128, 2);
  p.isyt = BcdToInt(b + 130, 1);
  p.jclevel = BcdToInt(b + 131, 1);
  p.sarsflag = BcdToInt(b + 132, 1);
  const std::string relation = TextAt(b, 133, 3);
  p.cardcategory = atoi(relation.c_str());
  // "-99" marks the layout with a card_id of 32 bytes instead of 26, which moves the fields behind
  // it by 6: 209 becomes 215 and 213 becomes 219. From offset 226 on, both layouts agree again.
  const bool longLayout = relation == "-99";
  p.fromhosp = TextAt(b, 136, 8);
  RequireLength(p.fromhosp, 8, u8"转入医院编码长度错误！");
  p.fromhospdate = BcdToDate(b + 144);
  p.hospflag = BcdToInt(b + 148, 1);
  p.personzyhoscode = TextAt(b, 149, 8);
  RequireLength(p.personzyhoscode, 8, u8"在院医院编码长度错误！");
  p.zykind = BcdToInt(b + 157, 1);
  p.personzystartdate = BcdToDate(b + 158);
  p.zyflag2 = BcdToInt(b + 162, 1);
  p.zydatetime = BcdToDateTime(b + 163);
  p.quotastartdate = BcdToDate(b + 170);
  p.spechospcode = TextAt(b, 174, 8);
  RequireLength(p.spechospcode, 8, u8"审批的特殊病定点医疗机构长度错误");
  p.treatmentflag = BcdToInt(b + 182, 1);
  p.card_id = TextAt(b, 183, longLayout ? 32 : 26);
  const int archive = longLayout ? 215 : 209;
  // Replaces the birthday read above only on request, and only if the four bytes are not all zero.
  if (archiveBirthDate == 1 && !AllZero(b + archive, 4)) p.birthday = BcdToDate(b + archive);
  p.servantflag = BcdToInt(b + (longLayout ? 219 : 213), 1);
  p.servanttext = longLayout ? TextAt(b, 220, 6) : TextAt(b, 214, 3);
  p.cardkind = DigitAt(b, 226, p.cardkind);
  p.cardversion = TextAt(b, 227, 3);
  p.identtext = TextAt(b, 230, 32);
  p.regiontext = TextAt(b, 262, 6);
}

std::vector<unsigned char> PackInHospYear(const InHospYearTreatment& year) {
  InHospYearTreatment y = year;
  unsigned char zero = 0;
  return PackFields(InHospFields(y, &zero));
}

InHospYearTreatment UnpackInHospYear(const unsigned char* bytes) {
  InHospYearTreatment y;
  unsigned char zero = 0;
  UnpackFields(bytes, kInHospYearSize, InHospFields(y, &zero));
  return y;
}

std::vector<unsigned char> PackTreatmentCycle(const TreatmentCycleInfo& cycle) {
  TreatmentCycleInfo c = cycle;
  return PackFields(CycleFields(c));
}

TreatmentCycleInfo UnpackTreatmentCycle(const unsigned char* bytes) {
  TreatmentCycleInfo c;
  UnpackFields(bytes, kTreatmentCycleSize, CycleFields(c));
  return c;
}

}  // namespace chip
