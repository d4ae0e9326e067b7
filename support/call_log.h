#pragma once
// The component's rolling call log, "Log/LCMedicareComLog.log" in the data
// folder: lines in log4cxx's pattern "[%d %-5p %t]%m%n", rolled over at
// 10 MB to ".1" ... ".13" (by whichever process of the counter finds it
// full; each process goes on with the file the name leads to at most a
// tenth of a second later, made again where it was removed). Messages are narrow ANSI (936) texts; the file is
// written in UTF-8 so that Chinese text reads on Linux. Written through the
// data folder's one way in (platform/shared_folder.h), as the libraries'
// other logs are.
#include <functional>
#include <string>

// Opens the log's folder and file. Every COM object calls it; configuring
// again goes on writing the same file. Lines before it are not written.
void InitLog();
// Writes at INFO only when `flag` (the TradeFileLog setting) is exactly "1".
void LogInfo(const std::string& message, const std::string& flag);
void LogError(const std::string& message);
void LogWarn(const std::string& message);
void LogDebug(const std::string& message);
// The log stays configured for the rest of the process.
void CloseLog();

// A build with the tests: `action` runs at each try to roll the log over
// (nullptr: nothing). Set while no other thread writes the log.
void SetBeforeRollOverForTesting(std::function<void()> action);
// A build with the tests: `action` runs in a roll-over that holds the
// roll-over's lock and found the full file at the log's name, before any
// name is moved (nullptr: nothing).
void SetWhileRollingOverForTesting(std::function<void()> action);

// The log file on this machine.
std::string CallLogPath();

// The lines that processes of other users handed this one
// (call_log_handover.h), kept apart from its own: they are that user's
// words, not this process's history, and may be as many as that user
// likes. "Log/LCMedicareComLog.handed.log" beside the call log, in the
// same pattern, rolled over at 1 MB to ".1" alone: whatever is handed,
// over every run together, takes at most 2 MB and never the place of a
// line of the call log's own. `utf8` is written as it is given (escaped by
// the caller). Lines before the first InitLog are not written.
void WriteHandedLine(const std::string& utf8, bool error);
std::string HandedLinesPath();
