/*
 * Keeps one action per moment in an unlocked table that SetAtMomentForTesting fills and Reach runs
 * from; without TUVAK_ERROR_FILE_MOMENTS, Reach does nothing.
 */
#include "engine/error_report/error_file_moments.h"

#include <utility>

namespace local_error_file {

#ifdef TUVAK_ERROR_FILE_MOMENTS

namespace {

std::function<void()>& ActionAt(Moment moment) {
  // PiecesSetAside must stay the last enumerator: it sizes this table, and a later one would index
  // past its end.
  static std::function<void()> actions[static_cast<int>(Moment::PiecesSetAside) + 1];
  return actions[static_cast<int>(moment)];
}

}  // namespace

void Reach(Moment moment) {
  if (const auto& action = ActionAt(moment)) action();
}

void SetAtMomentForTesting(Moment moment, std::function<void()> action) { ActionAt(moment) = std::move(action); }

#else

void Reach(Moment) {}

#endif

}  // namespace local_error_file
