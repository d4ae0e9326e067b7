#pragma once
// The file of client error records waiting for a resend: one record a line,
// each ended by "\r\n". Two HIS processes on one counter may share it, so
// every change to it, and every change a resend makes, is made under its
// change lock, lock 0 of a lock file beside it (its name with kLockSuffix)
// that only the writers of the data folder may open, so that a user who
// may only read cannot hold it. A resend also holds the resend lock, lock
// 1 of that file, from its start to its last change, and makes sure under
// the change lock, before each
// change, that the lock file is still the one it holds. A piece that cannot be a record
// (a line that does not read as one, a last line without its end) is moved
// to the file of the same name with kDamagedSuffix and never sent; a long
// one a step at a time.
//
// A resend never rewrites the file while it sends: it keeps how far it got
// in the file with kSentSuffix (the records before that point were taken by
// the service), one small write per record. At its end it takes the file
// away under the name with kSendingSuffix (a rename, which loses nothing
// another process appends) and puts what is left back under the file's
// name, written once, when that is little; more stays where it is, and the
// next resend goes on where the kSentSuffix file says. A resend killed in
// between, or one that finds a new file under the name by then, leaves its
// records under the kSendingSuffix name: the next resend sends those first.
//
// These files live in the data folder, which the HIS processes of the
// counter's users share (platform/shared_folder.h): what a process makes
// there is the folder owner's where it may be given away, none is written
// through another link, and the resends' own (the lock file, kSentSuffix,
// kDamagedSuffix) are used only when they are the folder owner's or the
// process's user's.
#include <chrono>
#include <functional>
#include <string>

inline constexpr char kDamagedSuffix[] = ".damaged";
// The lock file's: not ".lock", which earlier releases made readable by
// everyone (one they left is not used).
inline constexpr char kLockSuffix[] = ".locks";
inline constexpr char kSentSuffix[] = ".sent";
inline constexpr char kSendingSuffix[] = ".sending";

namespace local_error_file {

// Whether a whole line (without its line end) holds a record.
using RecordTest = std::function<bool(const std::string& line)>;
// Hands one record's line to the service, waiting for its answer about
// `left` longer than the resend may still start sends: true when the
// service took it.
using Sender = std::function<bool(const std::string& line, std::chrono::milliseconds left)>;

// Appends `line` and a line end to the file at `path` (made when missing):
// "" when done, otherwise why not, and the file then holds no part of it. A
// last line an earlier append left without its end is moved aside first, so
// the record starts a line of its own (one of kWholePiece bytes or more,
// which never reads as a record, is ended instead). Waits at most a few
// seconds for another process's change to the file. Where the change lock
// cannot be used at all, the record is only written at the end and nothing else
// is changed, not even a failed write taken back (the call log says so);
// when a resend took the file away or an append cut it under the record,
// the record is written again, so that it is never lost (it may go twice).
std::string Append(const std::string& path, const std::string& line);

// Hands the file's records in order to `send` until it refuses one or
// `sendTime` has passed (no record is started after that, nor a step of a
// piece set aside), and records each as taken as soon as the service took
// it, so that a resend ended at any moment sends again at most the record
// it was sending. Where that cannot be recorded, nothing is sent. Moves the
// pieces aside and removes the file when nothing is left. Records appended
// meanwhile stay for the next resend. Only a regular file is read, in
// pieces of bounded size; what goes wrong is told in the call log. Where
// the resend lock cannot be had, or the lock file is removed or replaced
// during the resend, nothing more is sent or changed. While another process
// resends, this returns at once: the records are that one's to send. With
// nothing waiting, a kSentSuffix file left behind is removed. What killed
// rewrites left beside the files is removed first, by one walk of the
// folder that keeps none of its names and counts against `sendTime`, of
// which it takes at most half: a folder of any number of names still
// leaves the records time to go. When the time is up before anything was
// sent or set aside, the call log says so.
void SendWaiting(const std::string& path, const RecordTest& isRecord, const Sender& send,
                 std::chrono::milliseconds sendTime);

}  // namespace local_error_file
