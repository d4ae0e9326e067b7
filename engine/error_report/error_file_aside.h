#pragma once
// What the appends to the file of client error records and its resends
// share: opening a file for appending, and moving pieces that cannot be
// records to the file beside it (kDamagedSuffix).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/regular_file.h"
#include "platform/shared_folder.h"
#include "platform/writers_lock.h"

namespace local_error_file {

// A change takes milliseconds; a holder of the change lock slower than
// this is stuck (a stopped process, a hung disk). Within the bound of an
// Open that resends, so that a record's append never waits longer.
inline constexpr std::chrono::seconds kLockWait(2);
// The bytes read or copied at a time.
inline constexpr std::size_t kChunk = 64 * 1024;
// A piece that cannot be a record, up to this long, goes aside in one go
// when an append finds it at the end of the file. A line this long or
// longer is ended where it is instead (it can never read as a record), and
// the resends set it aside a step at a time.
inline constexpr off_t kWholePiece = 64 * 1024 * 1024;

// A piece goes aside at most this much at a time, each step recorded as
// dealt with, so that a resend ends in its time however long the piece,
// and the next goes on where it ended; the change lock is held for one
// step at a time.
inline constexpr off_t kAsideStep = 4 * 1024 * 1024;

// Why a file could not be opened, for the call log.
std::string OpenFailure(const platform::OpenedFile& file);
// Why a lock could not be taken.
std::string LockFailure(int error);

// The lock file of the file at `path` (local_error_file.h): beside it, its
// name with kLockSuffix, which only the writers of the data folder may open
// (platform/writers_lock.h). Its change lock also takes the lock an earlier
// release changed the file under, an flock of the data folder, within that
// lock's bound: a process of either release keeps the other's records.
platform::WritersLock LocksOf(const std::string& path);

// A regular file of the data folder opened for appending, made when
// missing (shared_folder.h): `owners` tells whose file found there is used.
struct AppendTarget {
  platform::OpenedFile file;
  bool made = false;  // this open made it
};
AppendTarget OpenForAppend(const std::string& path, platform::Owners owners);

// A file made by an append that took nothing is removed again: a full disk
// leaves no empty file behind.
void RemoveIfMadeEmpty(const std::string& path, const AppendTarget& target, off_t size);

// Writes the bytes [begin, end) of the file `from` at the end of `to`, a
// chunk at a time.
bool CopyRange(int from, off_t begin, off_t end, int to);

// Pieces moved to the file beside `path` (kDamagedSuffix), flushed to the
// disk, so that they are not lost when the file they came from is changed
// next. `write` writes them, each with its line end, to the descriptor it
// gets: false (errno set) when it could not. Made under the change lock.
//
// A resend records where they go before it writes them (`before`, given
// that offset in the file of pieces: "" when recorded, else why not, and
// nothing is written then), so that one ended before it recorded them as
// dealt with does not leave them there twice: the next gives that offset
// as `earlier`, and what of them is found there already (all of them, or
// the start of them, up to the end of the file) is not written again.
class SetAside {
 public:
  SetAside(const std::string& path, const std::function<bool(int fd)>& write, off_t earlier = -1,
           const std::function<std::string(off_t at)>& before = nullptr);

  bool done() const { return done_; }
  const std::string& failure() const { return failure_; }
  const std::string& path() const { return path_; }

  // Takes the pieces out again: their source keeps them, and a copy here
  // would be made again next time.
  void TakeBack();

 private:
  std::string path_;
  AppendTarget target_;
  off_t size_ = 0;
  bool done_ = false;
  std::string failure_;
};

// Where the bytes after the last line end of a file `size` bytes long
// begin, looking back at most `within` bytes: `size` when it ends with a
// line end, `size - within` when none of those bytes is one. Each byte is
// read once.
bool UnendedTailBegin(int fd, off_t size, off_t within, off_t& begin);

// The end of the piece [begin, size) that a cut left at the end of a file,
// without a "\r" it was cut after. False (errno set) when it cannot be read.
bool PieceEnd(int fd, off_t begin, off_t size, off_t& end);

}  // namespace local_error_file
