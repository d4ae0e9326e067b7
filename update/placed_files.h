#pragma once
// What one update run placed: files renamed into place (a file already there
// is kept aside under "<file>.previous-XXXXXX" until the run ends) and the
// folders it made. A run that fails before everything was placed puts the
// folders back as it found them; a run that got further keeps what it
// placed.
#include <string>
#include <vector>

namespace update {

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
  // A folder the run made.
  void MadeFolder(const std::string& folder);

  // New files removed, the files they replaced put back, the folders the run
  // made removed when empty; latest first.
  void Undo();
  // The placed files stay; the replaced ones are dropped.
  void Keep();

 private:
  struct Placement {
    std::string target;
    std::string previous;  // where the replaced file was kept, or empty
    bool folder = false;
  };
  std::vector<Placement> placed_;
};

}  // namespace update
