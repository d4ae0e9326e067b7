#include "engine/error_report/client_error_report.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "support/call_log.h"
#include "support/text_convert.h"
#include "support/number_text.h"
#include "support/ole_date.h"
#include "platform/paths.h"
#include "platform/shared_folder.h"
#include "services/mz_divide_client.h"
#include "services/qeln_divide_client.h"

namespace {

std::string LogPath(const std::string& folder) { return folder + "/" + kLocalErrorLogName; }

// A record the file holds: every line FormatLine writes has eight fields.
// A line with more is two records run together, or a piece of one glued to
// the next: its fields would go shifted, or a record would not go at all.
constexpr std::size_t kFieldCount = 8;
// The positions of the time and of the code among them.
constexpr std::size_t kTimeField = 3;
constexpr std::size_t kCodeField = 7;
// The first day an OLE date cannot hold (1 January 10000).
constexpr long long kDateEnd = 2958466;

std::wstring Cut(std::wstring text, std::size_t count) {
  if (text.size() > count) text.resize(count);
  return text;
}

double NowOleDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DateParts parts;
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  parts.second = local.tm_sec;
  double date = 0;
  PartsToDate(parts, date);
  return date;
}

// A lead byte of a two-byte character in code page 936: its trail byte may
// be "|" or "\" and is never a separator or an escape.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

std::string Escape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsLeadByte(c) && i + 1 < text.size()) {
      out += text[i];
      out += text[++i];
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '|') {
      out += "\\p";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at unescaped "|" (a run counts as one separator) and undoes the
// escapes of each field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool any = false;
  auto flush = [&] {
    if (any) fields.push_back(field);
    field.clear();
    any = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (IsLeadByte(c) && i + 1 < line.size()) {
      field += line[i];
      field += line[++i];
      any = true;
    } else if (c == '|') {
      flush();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      field += e == 'p' ? '|' : e == 'r' ? '\r' : e == 'n' ? '\n' : e;
      any = true;
    } else {
      field += line[i];
      any = true;
    }
  }
  flush();
  return fields;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A time as the file writes it: the days, and a point and their fraction
// (two decimals in older files, eight now), within the dates there are.
bool ReadsAsTime(const std::string& field) {
  const std::size_t point = field.find('.');
  const std::string days = field.substr(0, point);
  if (!AllDigits(days) || days.size() > 7 || std::stoll(days) >= kDateEnd) return false;
  return point == std::string::npos || AllDigits(field.substr(point + 1));
}

// A code as IntToString writes it.
bool ReadsAsCode(const std::string& field) {
  const bool negative = !field.empty() && field[0] == '-';
  const std::string digits = field.substr(negative ? 1 : 0);
  if (!AllDigits(digits) || digits.size() > 10) return false;
  const long long value = negative ? -std::stoll(digits) : std::stoll(digits);
  return value >= INT_MIN && value <= INT_MAX;
}

// A text as WStringToString writes it: bytes of the code page, each
// sequence a character (a byte that is not turns into U+FFFD).
bool ReadsAsText(const std::string& field) {
  const std::wstring text = StringToWString(field);
  return !text.empty() && text.find(L'\xFFFD') == std::wstring::npos;
}

std::string TextOrLabel(const std::wstring& value, const char* label) {
  std::string text = WStringToString(value);
  return text.empty() ? label : Escape(text);
}

template <class Info>
bool SendOne(services::QELNDivideClient* client, const LCYB::ClientErrorInfo& record, std::chrono::milliseconds bound) {
  Info info;
  info.PSAM = record.PSAM;
  info.TradeNo = record.TradeNo;
  info.ICNo = record.ICNo;
  info.CVersion = record.CVersion;
  info.code = record.code;
  info.CardErrorMsg = record.CardErrorMsg;
  info.ComErrMsg = record.ComErrMsg;
  info.ErrTime = record.ErrTime;
  std::wstring reply;
  return client->RecordClientErrorInfo(info, reply, bound) == 0;
}

}  // namespace

namespace error_log_detail {

std::string FormatLine(const LCYB::ClientErrorInfo& info) {
  return TextOrLabel(info.CardErrorMsg, "CardErrorMsg") + "|" + TextOrLabel(info.ComErrMsg, "ComErrMsg") + "|" +
         // Eight decimals of a day keep the time to the second.
         TextOrLabel(info.CVersion, "CVersion") + "|" + FixedToString(info.ErrTime, 8) + "|" +
         TextOrLabel(info.ICNo, "ICNo") + "|" + TextOrLabel(info.PSAM, "PSAM") + "|" +
         TextOrLabel(info.TradeNo, "TradeNo") + "|" + IntToString(info.code);
}

LCYB::ClientErrorInfo ParseLine(const std::string& line) {
  // Every line starts from an empty record: a short line takes nothing from
  // the one before.
  LCYB::ClientErrorInfo info;
  info.code = 0;
  info.ErrTime = 0;
  std::vector<std::string> fields = SplitFields(line);
  fields.resize(8);
  info.CardErrorMsg = StringToWString(fields[0]);
  info.ComErrMsg = StringToWString(fields[1]);
  info.CVersion = StringToWString(fields[2]);
  // The time is read as FixedToString wrote it, whatever the HIS's locale
  // says a decimal point is.
  std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), info.ErrTime, std::chars_format::fixed);
  info.ICNo = StringToWString(fields[4]);
  info.PSAM = StringToWString(fields[5]);
  info.TradeNo = StringToWString(fields[6]);
  info.code = std::atoi(fields[7].c_str());
  return info;
}

bool ReadsAsRecord(const std::string& line) {
  // No text the file is written from holds a null character.
  if (line.find('\0') != std::string::npos) return false;
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() != kFieldCount) return false;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const bool reads = i == kTimeField ? ReadsAsTime(fields[i]) : i == kCodeField ? ReadsAsCode(fields[i])
                                                                                    : ReadsAsText(fields[i]);
    if (!reads) return false;
  }
  return true;
}

}  // namespace error_log_detail

void FillClientErrorInfo(LCYB::ClientErrorInfo& info, int code, const chip::CardPersonInfo& person,
                         const std::wstring& tradeNo, const std::wstring& cardErrorMessage,
                         const std::wstring& componentErrorMessage, const std::string& componentVersion,
                         const std::string& psamNo) {
  info.PSAM = Cut(StringToWString(psamNo), 20);
  info.TradeNo = Cut(tradeNo, 22);
  info.ICNo = Cut(StringToWString(person.ic_no), 12);
  info.CVersion = Cut(StringToWString(componentVersion), 64);
  info.code = code;
  info.CardErrorMsg = Cut(cardErrorMessage, 1024);
  info.ComErrMsg = Cut(componentErrorMessage, 512);
  info.ErrTime = NowOleDate();
}

std::string ErrorLogFolder() {
  std::string folder = platform::DataFolder();
  folder.pop_back();
  return folder;
}

bool AppendLocalErrorLog(const std::string& folder, const LCYB::ClientErrorInfo& info) {
  platform::MakeSharedFolders(folder);
  const std::string line = error_log_detail::FormatLine(info);
  const std::string failure = local_error_file::Append(LogPath(folder), line);
  if (failure.empty()) return true;
  // The record is kept nowhere else: the call log takes its fields.
  LogError(WStringToString(L"客户端错误信息写入本地文件失败：") + LogPath(folder) + " (" + failure + ")" +
           WStringToString(L"，错误记录：") + line);
  return false;
}

void ReportClientError(int code, services::MZDivideClient* client, const chip::CardPersonInfo& person,
                       const std::wstring& tradeNo, const std::wstring& cardErrorMessage,
                       const std::wstring& componentErrorMessage, const std::string& componentVersion,
                       const std::string& psamNo, const std::string& folder) {
  LCYB::ClientErrorInfo info;
  FillClientErrorInfo(info, code, person, tradeNo, cardErrorMessage, componentErrorMessage, componentVersion,
                      psamNo);
  int result = -1;
  try {
    std::wstring reply;
    if (client) result = client->RecordClientErrorInfo(info, reply);
  } catch (...) {
    result = -1;
  }
  if (result != 0) AppendLocalErrorLog(folder, info);
}

void ResendLocalErrorLog(std::string folder, services::QELNDivideClient* client, std::chrono::milliseconds sendTime) {
  local_error_file::SendWaiting(
      LogPath(folder), error_log_detail::ReadsAsRecord,
      [client](const std::string& line, std::chrono::milliseconds left) {
        try {
          return client && SendOne<LCYBQELN::ClientErrorInfo>(client, error_log_detail::ParseLine(line),
                                                              left + kResendAnswerWait);
        } catch (...) {
          return false;
        }
      },
      sendTime);
}
