#pragma once
// Moments of the appends to the file of client error records and of its
// resends that a build with the tests can hold or slow down, so that its
// tests of a race or of a slow disk make it certain rather than hope for
// it. A build without the tests has none: each moment is then nothing.
#include <functional>

namespace local_error_file {

enum class Moment {
  // An append without the change lock has opened the file, and is about
  // to write its record.
  UnlockedWrite,
  // A chunk (kChunk) was copied aside.
  ChunkCopied,
  // A resend set pieces aside, and is about to record them as dealt with.
  PiecesSetAside,
};

// Runs what the tests set for `moment`.
void Reach(Moment moment);

// A build with the tests: `action` runs at every `moment` from now on
// (nullptr: nothing). Set while no other thread of the process appends or
// resends.
void SetAtMomentForTesting(Moment moment, std::function<void()> action);

}  // namespace local_error_file
