#pragma once
// The signing library's texts (code page 936) and its day log "DD.log" in
// the data folder (platform::DataFolder).
#include <string>

namespace signer {

std::string StatusWordText(int status);
std::string ReaderCodeText(int code);

// A PIN dialog's answer as the code and text the exports report.
struct DialogOutcome {
  int code;
  std::string text;
};
DialogOutcome DialogAnswerOutcome(int answer);

// The text a log line shows for a code.
std::string LogKindText(int code);

// Appends a record (and, with data, its data line) to the day's log. Kind 4
// with data writes only the data line "签名结果：". Never reports a failure
// to the caller; a log that cannot be written is told on stderr.
void CardLog(const std::string& operation, int kind, const std::string& message, int code,
             const unsigned char* data, int dataLength);

// The log's folder (ending with '/'): the data folder.
std::string LogFolder();
// Tests point the log at a temporary folder ("" restores the real one).
void SetLogFolderForTesting(const std::string& folder);

}  // namespace signer
