#pragma once
// The component's rolling call log (log4cxx root logger, one appender "fa").
// Messages are narrow ANSI (936) texts; the file is written in UTF-8 so that
// Chinese text reads on Linux.
#include <string>

// Configures the log library and takes the root logger. Every COM object
// calls it; configuring again keeps one appender on the same file.
void InitLog();
// Writes at INFO only when `flag` (the TradeFileLog setting) is exactly "1".
void LogInfo(const std::string& message, const std::string& flag);
void LogError(const std::string& message);
void LogWarn(const std::string& message);
void LogDebug(const std::string& message);
// The log stays configured for the rest of the process.
void CloseLog();

// The log file on this machine.
std::string CallLogPath();
