#include "engine/client_error_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "support/call_log.h"
#include "support/text_convert.h"
#include "support/number_text.h"
#include "support/ole_date.h"
#include "platform/fd_write.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "services/mz_divide_client.h"
#include "services/qeln_divide_client.h"

namespace {

std::string LogPath(const std::string& folder) { return folder + "/" + kLocalErrorLogName; }

// A record the file holds: every line FormatLine writes has eight fields.
constexpr std::size_t kFieldCount = 8;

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

std::string TextOrLabel(const std::wstring& value, const char* label) {
  std::string text = WStringToString(value);
  return text.empty() ? label : Escape(text);
}

// Why a file could not be opened, for the call log.
std::string OpenFailure(const platform::OpenedFile& file) {
  return file.notRegular ? WStringToString(L"不是普通文件") : std::string(std::strerror(file.error));
}

// Appends `text` whole to the file at `path` (created when missing): "" when
// done, otherwise why not, and the file keeps what it held before (no half
// line stays behind on a full disk).
std::string AppendToFile(const std::string& path, const std::string& text) {
  platform::OpenedFile file = platform::OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (!file.fd) return OpenFailure(file);
  struct stat before {};
  const bool sized = ::fstat(file.fd.get(), &before) == 0;
  if (!platform::WriteAll(file.fd.get(), text.data(), text.size())) {
    const int error = errno;
    // Cut back to what the file held; should even that fail, the next
    // resend sets the half line aside as damaged.
    const bool cutBack = sized && ::ftruncate(file.fd.get(), before.st_size) == 0;
    static_cast<void>(cutBack);
    return std::strerror(error);
  }
  return file.fd.Close() ? "" : std::strerror(errno);
}

// Makes the file at `path` hold exactly `text`: written whole beside it,
// then renamed over it. "" when done; otherwise why not, and the file is as
// it was, with nothing left beside it.
std::string ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  // What an earlier run left under that name goes first (a link is
  // removed, never written through).
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
  platform::OpenedFile file = platform::OpenRegularFile(temp, O_WRONLY | O_CREAT | O_EXCL);
  if (!file.fd) return OpenFailure(file);
  // A full disk may answer only at the flush or the close: the file counts
  // as whole when the data is on the disk and the close took no error.
  bool whole = platform::WriteAll(file.fd.get(), text.data(), text.size()) && ::fsync(file.fd.get()) == 0;
  if (whole) whole = file.fd.Close();
  if (whole && ::rename(temp.c_str(), path.c_str()) == 0) return "";
  const int error = errno;
  ::unlink(temp.c_str());
  return std::strerror(error);
}

std::string JoinLines(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end) {
  std::string text;
  for (auto line = begin; line != end; ++line) text += *line + "\r\n";
  return text;
}

template <class Info>
bool SendOne(services::QELNDivideClient* client, const LCYB::ClientErrorInfo& record) {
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
  return client->RecordClientErrorInfo(info, reply) == 0;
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
  info.ErrTime = std::strtod(fields[3].c_str(), nullptr);
  info.ICNo = StringToWString(fields[4]);
  info.PSAM = StringToWString(fields[5]);
  info.TradeNo = StringToWString(fields[6]);
  info.code = std::atoi(fields[7].c_str());
  return info;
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
  platform::MakeDirs(folder);
  const std::string line = error_log_detail::FormatLine(info);
  const std::string failure = AppendToFile(LogPath(folder), line + "\r\n");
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

void ResendLocalErrorLog(std::string folder, services::QELNDivideClient* client) {
  const std::string path = LogPath(folder);
  std::vector<std::string> lines;
  {
    // Only a regular file is taken: a FIFO would hold Open for good, and a
    // link or a folder under that name is not ours to read or remove.
    const auto cannotRead = [&](const std::string& reason) {
      LogError(WStringToString(L"客户端错误信息本地文件无法读取，未重发：") + path + " (" + reason + ")");
    };
    platform::OpenedFile file = platform::OpenRegularFile(path, O_RDONLY);
    if (!file.fd) {
      if (file.error != ENOENT) cannotRead(OpenFailure(file));
      return;
    }
    std::string content;
    if (!platform::ReadAll(file.fd.get(), content)) {
      cannotRead(std::strerror(errno));
      return;
    }
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      std::string line = content.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(std::move(line));
      start = end + 1;
    }
  }
  // A line short of fields is damaged (cut off by a full disk or an edit):
  // sent, it would arrive without its PSAM, card and trade numbers. It is
  // kept aside for a person to look at.
  bool movedAside = false;
  {
    std::vector<std::string> records, damaged;
    for (auto& line : lines)
      (SplitFields(line).size() < kFieldCount ? damaged : records).push_back(std::move(line));
    if (!damaged.empty()) {
      const std::string failure = AppendToFile(path + kDamagedSuffix, JoinLines(damaged.begin(), damaged.end()));
      if (!failure.empty()) {
        // Nothing is dropped that is not kept aside.
        LogError(WStringToString(L"客户端错误信息本地文件中的残缺记录无法另存，未重发：") + path + kDamagedSuffix +
                 " (" + failure + ")");
        return;
      }
    }
    lines = std::move(records);
    movedAside = !damaged.empty();
    if (movedAside && lines.empty()) {
      std::remove(path.c_str());
      return;
    }
  }
  std::size_t sent = 0;
  for (; sent < lines.size(); ++sent) {
    bool accepted = false;
    try {
      accepted = client && SendOne<LCYBQELN::ClientErrorInfo>(client, error_log_detail::ParseLine(lines[sent]));
    } catch (...) {
      accepted = false;
    }
    if (!accepted) break;
  }
  if (sent == lines.size()) {
    std::remove(path.c_str());
    return;
  }
  // Keep only what the service has not taken, so nothing is sent twice
  // (and no damaged line stays in the file).
  if (sent == 0 && !movedAside) return;
  const auto unsent = lines.begin() + static_cast<std::ptrdiff_t>(sent);
  const std::string failure = ReplaceFile(path, JoinLines(unsent, lines.end()));
  // The file stays whole: what was sent goes again at the next Open.
  if (!failure.empty())
    LogError(WStringToString(L"客户端错误信息本地文件无法改写，已发送的记录下次将重发：") + path + " (" + failure + ")");
}
