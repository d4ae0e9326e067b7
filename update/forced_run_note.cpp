/*
 * Turns a forced run's note into a tagged three-field journal record and back.
 */
#include "update/forced_run_note.h"

namespace update {

namespace {

constexpr char kForcedOlder[] = "forced-older";

}  // namespace

JournalRecord ForcedRunRecord(const ForcedRunNote& note) { return {kForcedOlder, note.release, note.installedBefore}; }

std::optional<ForcedRunNote> ForcedRunNoted(const JournalRecord& record) {
  // The size is tested first, so an empty record is never indexed.
  if (record.size() != 3 || record[0] != kForcedOlder) return std::nullopt;
  return ForcedRunNote{record[1], record[2]};
}

}  // namespace update
