#include "update/cut_off_run.h"

#include <cerrno>
#include <cstring>

#include "update/cut_off_point.h"
#include "update/install_roots.h"
#include "update/update_errors.h"
#include "update/update_journal.h"
#include "update/whole_version.h"

namespace update {

namespace {

// A text and its entries, one a line.
std::string Lines(std::string text, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) text += "\r\n" + entry;
  return text;
}

// What a record is about, as a person reads it: its kind and the first
// fields, which name the place or the value (the rest may be a whole hive).
std::string Shown(const JournalRecord& record) {
  constexpr std::size_t kShownFields = 3;
  std::string text;
  for (std::size_t i = 0; i < record.size() && i < kShownFields; ++i) text += (i ? " " : "") + record[i];
  return record.size() > kShownFields ? text + " ..." : text;
}

}  // namespace

std::string TakeBack(PlacedFiles& placed, RegistryChanges& registry) {
  std::vector<std::string> left = registry.Undo();
  CutOffPoint("taking-back-files");
  for (std::string& entry : placed.Undo()) left.push_back(std::move(entry));
  if (left.empty()) return std::string();
  return Lines(Ansi(texts::kNotAllPutBack), left);
}

CutOffRun SettleCutOffRun(const std::string& installRoot, const std::string& systemDir) {
  const std::optional<UpdateJournal::Left> left = UpdateJournal::Read(installRoot);
  if (!left) return CutOffRun::None;
  const std::string path = UpdateJournal::PathFor(installRoot);
  if (!left->readable) Fail(Ansi(texts::kUndoRecordUnreadable) + path);
  const InstallRoots roots(installRoot, systemDir);
  PlacedFiles placed;
  RegistryChanges registry;
  const auto isPlaced = [&placed](const std::string& file) { return placed.Placed(file); };
  for (const JournalRecord& record : left->records)
    if (!placed.Replay(record, roots) && !registry.Replay(record, isPlaced))
      Fail(Ansi(texts::kUndoRecordUnreadable) + path + "\r\n" + Shown(record));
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
  const std::vector<std::string> wrong = WhatIsNotOneVersion(roots.installRoot());
  if (!wrong.empty()) Fail(Lines(Ansi(texts::kNotOneVersion), wrong));
  if (!UpdateJournal::RemoveLeft(installRoot))
    Fail(Ansi(texts::kCannotKeepUndoRecord) + path + " : " + std::strerror(errno));
  if (settled == CutOffRun::Finished) placed.Keep();
  return settled;
}

}  // namespace update
