#pragma once
// The note a forced update ("强制升级") of a release older than the
// installed version writes first into its record (update_journal.h), before
// any change: no other run lays an older release, and a repair refuses the
// folder of an older version unless the record tells that its own run laid
// it so. The note is outside input like every record: it only lets the run
// it names be settled as any other, judged by the store and the files as
// they are (cut_off_run.h); it gives no power over another version's files.
#include <optional>
#include <string>

#include "update/update_journal.h"

namespace update {

struct ForcedRunNote {
  std::string release;          // the version the run lays
  std::string installedBefore;  // the version the store named when it began ("" for none)
};

JournalRecord ForcedRunRecord(const ForcedRunNote& note);
// The note `record` is, or nothing when it is none.
std::optional<ForcedRunNote> ForcedRunNoted(const JournalRecord& record);

}  // namespace update
