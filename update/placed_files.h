#pragma once
// What one update run placed: files renamed into place (a file already there
// is kept aside under "<file>.previous-XXXXXX" until the run ends), the
// folders it made, and what appeared in the folders it placed files in
// while its programs ran. A failed run puts the folders back as it found
// them; a run that succeeded keeps what it placed.
#include <set>
#include <string>
#include <vector>

namespace update {

// The temporary names beside a file: "<file>" and one of these, then six
// letters or digits. A download is fetched under the first, the file it
// replaces is kept aside under the second.
inline constexpr char kPartSuffix[] = ".part-";
inline constexpr char kKeptAsideSuffix[] = ".previous-";

// Removes the temporary names beside `target` that a run ended before it
// could remove them left (killed while it downloaded or placed); only one
// run works on an installation at a time, so every such name is stale.
void RemoveLeftovers(const std::string& target);

class PlacedFiles {
 public:
  PlacedFiles() = default;
  PlacedFiles(const PlacedFiles&) = delete;
  PlacedFiles& operator=(const PlacedFiles&) = delete;
  // What was placed stays.
  ~PlacedFiles() { Keep(); }

  // Renames `from` over `target` (atomically: a process that has the old
  // file open keeps it). False, with errno set, when it could not; nothing
  // has changed then.
  bool Place(const std::string& from, const std::string& target);
  // A folder the run made: a failed run removes it with all it holds.
  void MadeFolder(const std::string& folder);
  // The names a folder holds now: a failed run removes the ones that
  // appear in it after this (what the run's programs added).
  void NoteContents(const std::string& folder);

  // New files removed, the files they replaced put back, what appeared in
  // noted folders removed, the folders the run made removed; latest first.
  // The paths that could not be put back.
  std::vector<std::string> Undo();
  // The placed files stay; the replaced ones are dropped.
  void Keep();

 private:
  struct Placement {
    std::string target;
    std::string previous;  // where the replaced file was kept, or empty
    bool folder = false;
  };
  struct Contents {
    std::string folder;
    std::set<std::string> names;
  };
  std::vector<Placement> placed_;
  std::vector<Contents> noted_;
};

}  // namespace update
