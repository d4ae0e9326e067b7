#pragma once
// Client error reports: a failure after the card or the services were
// involved goes to the outpatient service; a report it cannot take waits in
// "LocalErrLogTempFile.txt" in the data folder (ErrorLogFolder) and is
// resent through the QELN service at the next Open.
#include <chrono>
#include <string>

#include "Trade.h"
#include "card/records.h"
#include "engine/error_report/local_error_file.h"

namespace services {
class MZDivideClient;
class QELNDivideClient;
}  // namespace services

inline constexpr char kLocalErrorLogName[] = "LocalErrLogTempFile.txt";

// A resend at Open starts no record after this time; what is left waits
// whole for the next Open.
inline constexpr std::chrono::seconds kResendSendTime(3);
// The record on its way then waits at most this much longer for its answer.
inline constexpr std::chrono::seconds kResendAnswerWait(1);

// Where the engine keeps the file: the data folder (platform::DataFolder),
// never the component's own folder. No trailing slash.
std::string ErrorLogFolder();

void ReportClientError(int code, services::MZDivideClient* client, const chip::CardPersonInfo& person,
                       const std::wstring& tradeNo, const std::wstring& cardErrorMessage,
                       const std::wstring& componentErrorMessage, const std::string& componentVersion,
                       const std::string& psamNo, const std::string& folder);

void FillClientErrorInfo(LCYB::ClientErrorInfo& info, int code, const chip::CardPersonInfo& person,
                         const std::wstring& tradeNo, const std::wstring& cardErrorMessage,
                         const std::wstring& componentErrorMessage, const std::string& componentVersion,
                         const std::string& psamNo);

// False when the file cannot take the record whole; the call log then holds
// the record's line. Only a regular file is written, never through a link
// nor one that another name leads to. The record always starts a line of
// its own (local_error_file.h).
bool AppendLocalErrorLog(const std::string& folder, const LCYB::ClientErrorInfo& info);

// Sends the waiting records in order, each recorded as taken as soon as the
// service took it; stops at the first the service does not take and keeps
// that one and those after it, and any appended meanwhile. Sends for at
// most `sendTime` (kResendSendTime at Open), each answer awaited for at most
// kResendAnswerWait beyond it. Lines that do not read as records (eight
// fields, texts of the code page, a time and a code that are numbers), and
// a last line without its end, are never sent but moved aside
// (kDamagedSuffix), a long one a step at a time. Only a regular file is
// read; anything else of that name, or one another name leads to, is left
// as it is. A file that cannot be rewritten stays whole, and so does a long
// rest, where the next resend takes it up. Each of these is told in the
// call log.
void ResendLocalErrorLog(std::string folder, services::QELNDivideClient* client,
                         std::chrono::milliseconds sendTime = kResendSendTime);

namespace error_log_detail {
// One line of the file (without the line end) and back. Field values have
// "\", "|" and line breaks escaped; an empty text is written as its label.
std::string FormatLine(const LCYB::ClientErrorInfo& info);
LCYB::ClientErrorInfo ParseLine(const std::string& line);
// Whether a line reads as a record FormatLine wrote.
bool ReadsAsRecord(const std::string& line);
}  // namespace error_log_detail
