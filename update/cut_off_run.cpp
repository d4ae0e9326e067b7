#include "update/cut_off_run.h"

#include <cerrno>
#include <cstring>

#include "update/cut_off_point.h"
#include "update/update_errors.h"
#include "update/update_journal.h"

namespace update {

std::string TakeBack(PlacedFiles& placed, RegistryChanges& registry) {
  std::vector<std::string> left = registry.Undo();
  CutOffPoint("taking-back-files");
  for (std::string& entry : placed.Undo()) left.push_back(std::move(entry));
  if (left.empty()) return std::string();
  std::string text = Ansi(texts::kNotAllPutBack);
  for (const std::string& entry : left) text += "\r\n" + entry;
  return text;
}

CutOffRun SettleCutOffRun(const std::string& installRoot) {
  const std::optional<UpdateJournal::Left> left = UpdateJournal::Read(installRoot);
  if (!left) return CutOffRun::None;
  const std::string path = UpdateJournal::PathFor(installRoot);
  if (!left->readable) Fail(Ansi(texts::kUndoRecordUnreadable) + path);
  PlacedFiles placed;
  RegistryChanges registry;
  for (const JournalRecord& record : left->records)
    if (!placed.Replay(record) && !registry.Replay(record)) Fail(Ansi(texts::kUndoRecordUnreadable) + path);
  CutOffRun settled = CutOffRun::TakenBack;
  if (registry.SettleReplay()) {
    // Only the end of the run was cut off: what it kept aside goes, as at
    // the end of a run that succeeded.
    registry.Keep();
    settled = CutOffRun::Finished;
  } else {
    const std::string notPutBack = TakeBack(placed, registry);
    if (!notPutBack.empty()) Fail(notPutBack);
  }
  if (!UpdateJournal::RemoveLeft(installRoot))
    Fail(Ansi(texts::kCannotKeepUndoRecord) + path + " : " + std::strerror(errno));
  if (settled == CutOffRun::Finished) placed.Keep();
  return settled;
}

}  // namespace update
