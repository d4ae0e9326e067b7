#pragma once
// What an update run must take back, kept on disk in the install root
// ("update-undo.journal") while the run changes the installation: each
// change is written down, and flushed to the disk, before it is made. A run
// that ends whole (installed, or failed and taken back) removes it; one that
// was cut off (killed, a power cut) leaves it, and the next start takes the
// run back from it (cut_off_run.h). Only a run that holds the install lock
// writes, reads or removes it.
//
// The file is lines of text: a first line naming the format, then one
// record a line of text fields (platform/field_line.h). A library of
// another version reads it as well, the installed version's or the new
// one's: the format is fixed by its first line. A last line cut short (the
// run ended while writing it) was never acted on and is ignored. A record
// that says less than its run did (empty, damaged, cut short by something
// else than the run's end) reads all the same: the repair decides from the
// store and the files, never from the record alone (cut_off_run.h).
#include <optional>
#include <string>
#include <vector>

#include "platform/regular_file.h"

namespace update {

// A record: its kind, then its fields.
using JournalRecord = std::vector<std::string>;

class UpdateJournal {
 public:
  // Where the record of the runs on `installRoot` (simplified) lives.
  static std::string PathFor(const std::string& installRoot);

  // Starts the record of a run (none may be there); fails with the update
  // flow's texts when it cannot be written.
  explicit UpdateJournal(const std::string& installRoot);
  UpdateJournal(const UpdateJournal&) = delete;
  UpdateJournal& operator=(const UpdateJournal&) = delete;

  // Writes the record to the disk; call before the change it names. Fails
  // with its text when it cannot: the change must then not be made.
  void Append(const JournalRecord& record);
  // The run ended whole: the record goes. False (errno set) when it could not.
  bool Remove();

  const std::string& path() const { return path_; }

  struct Left {
    bool readable = true;  // false: not this format, or a whole line that does not read
    // Larger than any run writes (64 MiB, or more fields than 256 a KiB
    // of that): not read (nor readable).
    bool tooLarge = false;
    std::vector<JournalRecord> records;
  };
  // The record a run that was cut off left on `installRoot`; nothing when
  // there is none. What it costs to read and keep is a small multiple of
  // its size.
  static std::optional<Left> Read(const std::string& installRoot);
  // A build with the tests: the largest record read (0: as built), so that
  // a test of a record at the limit needs no file of 64 MiB.
  static void SetRecordLimitForTesting(std::size_t limit);
  // Removes the record a cut-off run left, once it is taken back.
  static bool RemoveLeft(const std::string& installRoot);

 private:
  std::string path_;
  platform::FileDescriptor fd_;
};

}  // namespace update
