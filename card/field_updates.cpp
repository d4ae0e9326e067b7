// The single-field updates of the public-information block: one row each of
// what differs (place, encoding, accepted values, texts, number), one walk.
#include <cstdio>
#include <vector>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/library_state.h"
#include "card/public_info.h"
#include "card/record_exports.h"
#include "support/status_words.h"

namespace chip {
namespace {
// Rewrites single fields of the card's public-information block. An UpdatePublicField overload
// looks up the row, checks the value and encodes it to exactly the row's length. Update then hands
// the bytes to UpdateWithRetry, which writes them and, if the card reports missing rights,
// authenticates and writes once more. A value the row does not accept is refused before
// UpdateWithRetry is reached. Terminal() supplies the shared card state, including the key numbers
// for the authentication.
enum class Encoding { Text, Bcd, DecimalText };

struct FieldRow {
  PublicField field;
  unsigned char offset;
  int length;
  Encoding encoding;
  int maxValue;  // numbers: the greatest accepted value
  const char* refusal;
  int refusalNumber;
  const char* retryFailed;
  int function;
};

// The fields lie at bytes 0-11, 12-29, 42-43, 44, 45, 46 and 47-49; no row covers 30-41. A wrong
// length would overwrite a neighbour, since UpdateBinary is given exactly that many bytes. The
// text overload does not use maxValue.
const FieldRow kRows[] = {
    {PublicField::ManualNo, 0, 12, Encoding::Text, 0, u8"医保手册号错误！", kErrManualNo,
     u8"更新医保手册号失败！", 33},
    {PublicField::SocialInsuranceNumber, 12, 18, Encoding::Text, 0, u8"社会保障号码错误！",
     kErrSocialInsuranceNo, u8"更新社会保障号码失败！", 39},
    {PublicField::FundType, 42, 2, Encoding::Bcd, 99, u8"险种类型错误！", kErrFundType,
     u8"更新险种类型失败！", 34},
    {PublicField::YtFlag, 44, 1, Encoding::Bcd, 99, u8"预提标识错误！", kErrYtFlag,
     u8"更新预提标识失败！", 35},
    {PublicField::JcFlag, 45, 1, Encoding::Bcd, 99, u8"军残标识错误！", kErrJcFlag,
     u8"更新军残标识失败！", 36},
    {PublicField::SarsFlag, 46, 1, Encoding::Bcd, 99, u8"SARS标识错误！", kErrSarsFlag,
     u8"更新SARS标识失败！", 37},
    {PublicField::Relation, 47, 3, Encoding::DecimalText, 999, u8"隶属关系标识错误！", kErrRelation,
     u8"更新隶属关系失败！", 38},
};

const FieldRow& RowOf(PublicField field) {
  for (const FieldRow& row : kRows)
    if (row.field == field) return row;
  throw CardException("unknown field", -1);
}

int Refuse(const FieldRow& row, std::string* message) {
  return Report(message, row.refusal, row.function, row.refusalNumber, -1);
}

int Update(const FieldRow& row, const std::vector<unsigned char>& bytes, std::string* message) {
  // The 0 lets a failed authentication report its own code; true has other write failures reported
  // too.
  return UpdateWithRetry(row.offset, bytes.data(), row.length, {row.function, row.retryFailed, 0, true},
                         message);
}
}  // namespace

int UpdateWithRetry(unsigned char offset, const unsigned char* data, int length,
                    const RetryTexts& texts, std::string* message) {
  CardTerminal& t = Terminal();
  int r = t.UpdateBinary(true, 0x0C, 0, offset, data, length);
  if (r == 0) return 0;
  if (r == sw::kSecurityStatusNotSatisfied) {
    // This happens once: if the repeated write fails as well, it is reported with the retryFailed
    // text and not authenticated again.
    const int auth = t.AuthenticateUserCard(t.modeKeyVersion, t.modeKeyId, t.cardFactor);
    if (auth != 0)
      return Report(message, u8"无权限操作数据！", texts.function,
                    texts.noRightCode ? texts.noRightCode : auth, -1);
    // Set before the repeat so that the second write addresses the user card.
    t.currentSlot = kUserCardSlot;
    r = t.UpdateBinary(true, 0x0C, 0, offset, data, length);
    if (r != 0) return Report(message, texts.retryFailed, texts.function, r, -1);
    return 0;
  }
  // Without reportOther the code goes back bare and message stays untouched.
  if (!texts.reportOther) return r;
  if (r == kCommunicationFailure) return ReportFailure(message, "", texts.function, r);
  if (message) AppendErrorSuffix(message, texts.function, r);
  return r;
}

int UpdatePublicField(PublicField field, const std::string& text, std::string* message) {
  const FieldRow& row = RowOf(field);
  return RunExport(row.function, message, [&]() -> int {
    // The size counts bytes and must match exactly, as no padding is added.
    if (text.size() != static_cast<size_t>(row.length)) return Refuse(row, message);
    return Update(row, std::vector<unsigned char>(text.begin(), text.end()), message);
  });
}

int UpdatePublicField(PublicField field, int value, std::string* message) {
  const FieldRow& row = RowOf(field);
  return RunExport(row.function, message, [&]() -> int {
    // A negative value has no place in BCD nor in the three digits.
    if (value < 0 || value > row.maxValue) return Refuse(row, message);
    std::vector<unsigned char> bytes(static_cast<size_t>(row.length), 0);
    if (row.encoding == Encoding::Bcd) {
      IntToBcd(value, bytes.data(), row.length);
    } else {
      char digits[16];
      const int n = snprintf(digits, sizeof digits, "%d", value);
      // The check lets at most 999 through, so the digits fit the three bytes. They are
      // left-aligned: 7 becomes the character 7 followed by two zero bytes.
      std::copy(digits, digits + n, bytes.begin());
    }
    return Update(row, bytes, message);
  });
}

}  // namespace chip
