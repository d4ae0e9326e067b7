/*
 * Reads and writes the approval records of one record file on the card, singly or all four
 * together. Each exported function runs its body inside RunExport, which turns exceptions into a
 * message and a result code. Reads fetch a value, unpack it with the approval codec and hand over
 * entries; writes pack the value, in some cases check that the right card is inserted, and then
 * update the record. The identifier and length bytes are added and stripped here, in WriteValue
 * and ReadValue, and refused writes get their message through WriteRefused.
 */
#include "card/approvals.h"

#include <algorithm>
#include <cstring>

#include "card/approval_codec.h"
#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/library_state.h"
#include "card/record_exports.h"
#include "card/reinsert_check.h"
#include "platform/codepage.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
constexpr unsigned char kSfi = 0x12;
constexpr int kReadTransplantFunction = 15;
// The single transplant write and the combined examination write both report as function 25, which
// is why ProbeOrAskForCard can use one number for both callers.
constexpr int kWriteTransplantFunction = 25;
constexpr int kReadSpecFunction = 27;
constexpr int kWriteSpecFunction = 28;
constexpr int kQuotaFunction = 20;
constexpr int kSpecHospitalFunction = 40;
constexpr int kReadExaminationFunction = 24;
constexpr int kWriteExaminationFunction = 25;
constexpr int kProbeSize = 46;

// Thrown inside a RunExport body, where it becomes the message with the export's suffix and the
// result -1.
CardException BadArgument() { return CardException(Utf8ToAnsi(u8"参数错误！"), -1); }

// READ RECORD by identifier into a zero-filled value.
int ReadValue(CardTerminal& t, unsigned char id, int length, unsigned char* value) {
  // The record comes back with its identifier and length byte in front, so the buffer has two
  // bytes more than the value and the copy starts at offset 2. It is zeroed first, so that a short
  // answer leaves zeros and not stray memory.
  unsigned char response[256 + 2] = {};
  const int r = t.ReadRecord(true, 0, id, kSfi, response, length);
  if (r == 0) memcpy(value, response + 2, static_cast<size_t>(length));
  else memset(value, 0, static_cast<size_t>(length));
  return r;
}

int WriteValue(CardTerminal& t, unsigned char id, const std::vector<unsigned char>& value) {
  // The length byte bounds a value at 255 bytes. The largest one, eight special-disease entries,
  // has 224 (0xE0) and makes 226 bytes of command data, which still fits one command.
  std::vector<unsigned char> data = {id, static_cast<unsigned char>(value.size())};
  data.insert(data.end(), value.begin(), value.end());
  return t.UpdateRecord(true, 0, id, kSfi, data.data(), static_cast<int>(data.size()));
}

// A missing right can be told by the card's status word or by the reader's own code; both lead to
// the same text.
bool NoRight(int code) {
  return code == sw::kSecurityStatusNotSatisfied || code == kReaderSecurityStatus;
}

// The texts of a refused single-record write.
struct WriteTexts {
  const char* noRight;
  const char* readFirst;  // nullptr: the other text
  const char* other;
  // true sends the other text through ReportFailure, false through Report.
  bool communicationText;
};

// Picks the text by cause: a missing right first, then a file that was not found if the caller has
// a text for it, and the other text for whatever remains. With readFirst null, a missing file
// falls through to the other text.
int WriteRefused(std::string* message, const WriteTexts& texts, int function, int code) {
  if (NoRight(code)) return Report(message, texts.noRight, function, code, code);
  if (code == sw::kFileNotFound && texts.readFirst)
    return Report(message, texts.readFirst, function, code, code);
  if (texts.communicationText) return ReportFailure(message, texts.other, function, code);
  return Report(message, texts.other, function, code, code);
}

// Whether the card in the reader is the caller's: a card that answers the
// probe of the outpatient file is taken as it is; otherwise the operator is
// asked for the card with that manual number, which is then compared.
int ProbeOrAskForCard(CardTerminal& t, const std::string& manualNo, bool probeCommunicationText,
                      std::string* message) {
  constexpr int f = kWriteTransplantFunction;
  // ReadBinary tells the adapter of two bytes beyond the length asked, so the buffer needs 48
  // bytes for a probe of 46.
  unsigned char probe[kProbeSize + 2];
  const int r = t.ReadBinary(true, 0x0F, 0, 0, probe, kProbeSize);
  if (r == 0) return 0;
  // Only a 12-character number can be shown to the operator and compared later. With any other
  // length the failed probe itself is reported as the write's failure.
  if (manualNo.size() != 12) {
    if (probeCommunicationText) return ReportFailure(message, u8"写社保医院审批信息失败！", f, r);
    return Report(message, u8"写社保医院审批信息失败！", f, r, r);
  }
  const std::string text = std::string(u8"请插入卡号为：") +
                           platform::Utf16ToUtf8(platform::NarrowToUtf16(manualNo)) +
                           u8"的社保卡！";
  if (!ShowReinsertPrompt(text)) return PromptNotShown(message, f);
  // Runs only after the prompt was shown, and its result decides whether the caller goes on to
  // write.
  return CheckSameCard(t, manualNo, f, message, false);
}
}  // namespace

// Appends to entries without clearing them first. A failed read leaves the value all zero, so it
// goes through the same loop and adds nothing. The card's code is returned in each case, but a
// message is set here only for a communication failure.
int ReadTransplantInfo(std::vector<TransplantInfo>* entries, std::string* message) {
  return RunExport(kReadTransplantFunction, message, [&]() -> int {
    if (!entries) throw BadArgument();
    unsigned char value[kTransplantValueSize];
    const int r = ReadValue(Terminal(), kTransplantRecord, kTransplantValueSize, value);
    for (const TransplantInfo& e : UnpackTransplants(value))
      if (!e.hospitalCode.empty()) entries->push_back(e);
    if (r == kCommunicationFailure) ReportFailure(message, "", kReadTransplantFunction, r);
    return r;
  });
}

// Works as ReadTransplantInfo does, over eight slots of 28 bytes; a slot with an empty text counts
// as unused.
int ReadSpecInfo(std::vector<SpecInfo>* entries, std::string* message) {
  return RunExport(kReadSpecFunction, message, [&]() -> int {
    if (!entries) throw BadArgument();
    unsigned char value[kSpecValueSize];
    const int r = ReadValue(Terminal(), kSpecRecord, kSpecValueSize, value);
    for (const SpecInfo& e : UnpackSpecs(value))
      if (!e.text.empty()) entries->push_back(e);
    if (r == kCommunicationFailure) ReportFailure(message, "", kReadSpecFunction, r);
    return r;
  });
}

int ReadExaminationInfo(ExaminationInfo* record, std::string* message) {
  return RunExport(kReadExaminationFunction, message, [&]() -> int {
    if (!record) throw BadArgument();
    CardTerminal& t = Terminal();
    struct Read {
      unsigned char id;
      int length;
      const char* failure;
    };
    // The order is fixed: the unpacking below takes values[0] to values[3] by position, so a
    // record added or moved here must be moved there too.
    static const Read reads[] = {
        {kTransplantRecord, kTransplantValueSize, u8"读器官移植审批信息错误！"},
        {kSpecRecord, kSpecValueSize, u8"读特殊病审批信息错误！"},
        {kQuotaDateRecord, kQuotaDateSize, u8"定额管理生效日期错误！"},
        {kSpecHospitalRecord, kSpecHospitalSize, u8"特殊病定点医院代码错误！"}};
    // Each row has the size of the largest value, 224 bytes, so that any of the four records fits;
    // the quota date uses only the first 4 bytes of its row.
    unsigned char values[4][kSpecValueSize] = {};
    for (int i = 0; i < 4; ++i) {
      const int r = ReadValue(t, reads[i].id, reads[i].length, values[i]);
      // A record the card does not hold reads as zeros; any other failure ends the read.
      if (r == sw::kRecordNotFound) memset(values[i], 0, sizeof values[i]);
      else if (r != 0) return ReportFailure(message, reads[i].failure, kReadExaminationFunction, r);
    }
    // Filled locally and assigned at the end, so a read that fails halfway leaves the caller's
    // record as it was.
    ExaminationInfo out;
    const auto transplants = UnpackTransplants(values[0]);
    // Copies all three slots, empty ones included, so out.transplants needs room for
    // kTransplantEntries. Unlike the single read, positions are kept.
    std::copy(transplants.begin(), transplants.end(), out.transplants);
    const auto specs = UnpackSpecs(values[1]);
    std::copy(specs.begin(), specs.end(), out.specs);
    out.quotaStartDate = BcdToDate(values[2]);
    out.specHospitalCode = UnpackSpecHospital(values[3]);
    *record = out;
    return 0;
  });
}

int WriteTransplantInfo(int handle, const std::string* manualNo,
                        const std::vector<TransplantInfo>* entries, std::string* message) {
  constexpr int f = kWriteTransplantFunction;
  return RunExport(f, message, [&]() -> int {
    if (!manualNo || !entries) throw BadArgument();
    CardTerminal& t = UserCardTerminal(handle);
    // Replaces the whole record: with one entry, bytes 0 to 23 hold it and bytes 24 to 71 become
    // zero, and an empty vector clears all three slots. Packing comes before the card is touched.
    const auto value = PackTransplants(entries->data(), entries->size());
    const int checked = ProbeOrAskForCard(t, *manualNo, true, message);
    if (checked != 0) return checked;
    const int r = WriteValue(t, kTransplantRecord, value);
    if (r == 0) return 0;
    return WriteRefused(message, {u8"权限不够", nullptr, u8"写器官移植审批信息错误！", true}, f, r);
  });
}

int WriteSpecInfo(const std::string* manualNo, const std::vector<SpecInfo>* entries,
                  std::string* message) {
  constexpr int f = kWriteSpecFunction;
  return RunExport(f, message, [&]() -> int {
    if (!manualNo || !entries) throw BadArgument();
    CardTerminal& t = Terminal();
    const auto value = PackSpecs(entries->data(), entries->size());
    // Compares the card directly, without the probe the transplant write starts with, and works on
    // the shared terminal, as this function takes no handle.
    const int checked = CheckSameCard(t, *manualNo, f, message, true);
    if (checked != 0) return checked;
    const int r = WriteValue(t, kSpecRecord, value);
    if (r == 0) return 0;
    return WriteRefused(message,
                        {u8"写特殊病审批信息无权限！",
                         u8"写特殊病审批信息前请先调用Tvk_ReadCardPersonInfo！", u8"写社保信息错误",
                         false},
                        f, r);
  });
}

// Takes no manual number and makes no comparison of cards; the update goes to the card that is in
// the reader.
int WriteDEStartDate(int handle, double date, std::string* message) {
  return RunExport(kQuotaFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    const int r = WriteValue(t, kQuotaDateRecord, PackQuotaDate(date));
    if (r == 0) return 0;
    return WriteRefused(message,
                        {u8"写定额管理生效日期无权限！",
                         u8"写定额管理生效日期前请先调用Tvk_ReadCardPersonInfo！",
                         u8"写定额管理生效日期错误！", true},
                        kQuotaFunction, r);
  });
}

int UpdateSpecHospCode(int handle, const std::string& code, std::string* message) {
  return RunExport(kSpecHospitalFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    // An empty code is allowed and writes eight zero bytes, which clears the record. Any other
    // code must have exactly 8 characters, so PackSpecHospital never has to cut one here: 7 or 9
    // characters are refused with -1 before the update is sent.
    if (!code.empty() && code.size() != kSpecHospitalSize)
      return Report(message, u8"特殊病定点医院代码长度错误！", kSpecHospitalFunction,
                    kErrSpecHospitalLength, -1);
    const int r = WriteValue(t, kSpecHospitalRecord, PackSpecHospital(code));
    if (r == 0) return 0;
    return WriteRefused(message,
                        {u8"写特殊病定点医院代码无权限！",
                         u8"写特殊病定点医院代码前请先调用Tvk_ReadCardPersonInfo！",
                         u8"写特殊病定点医院代码错误！", true},
                        kSpecHospitalFunction, r);
  });
}

int WriteExaminationInfo(int handle, const std::string* manualNo, const ExaminationInfo* record,
                         std::string* message) {
  constexpr int f = kWriteExaminationFunction;
  return RunExport(f, message, [&]() -> int {
    if (!manualNo || !record) throw BadArgument();
    CardTerminal& t = UserCardTerminal(handle);
    struct Write {
      unsigned char id;
      std::vector<unsigned char> value;
      const char* failure;
      bool communicationText;
    };
    // All four values are packed before the card check, so an exception while packing leaves the
    // card unchanged.
    const Write writes[] = {
        {kTransplantRecord, PackTransplants(record->transplants, kTransplantEntries),
         u8"写器官移植审批信息错误！", true},
        {kSpecRecord, PackSpecs(record->specs, kSpecEntries), u8"写特殊病审批信息错误！", false},
        {kQuotaDateRecord, PackQuotaDate(record->quotaStartDate), u8"写定额审批信息错误！", false},
        {kSpecHospitalRecord, PackSpecHospital(record->specHospitalCode),
         u8"写特病审批信息错误！", false}};
    const int checked = ProbeOrAskForCard(t, *manualNo, false, message);
    if (checked != 0) return checked;
    // Written in table order, stopping at the first refusal. Records already written stay written:
    // if the quota date is refused, both approval lists are new on the card and the hospital code
    // is still the old one.
    for (const Write& w : writes) {
      const int r = WriteValue(t, w.id, w.value);
      if (r != 0) return WriteRefused(message, {u8"权限不够", nullptr, w.failure, w.communicationText},
                                      f, r);
    }
    return 0;
  });
}

}  // namespace chip
