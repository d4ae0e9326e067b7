#pragma once
// What one update run placed: files renamed into place (a file already there
// is kept aside under "<file>.previous-XXXXXX" until the run ends), the
// folders it made, and what appeared in the folders it placed files in
// while its programs ran. A failed run puts the folders back as it found
// them; a run that succeeded keeps what it placed. Each of these is written
// into the run's journal (update_journal.h) before it is done, so that a
// run that was cut off is put back from there in the same way. Every folder
// is kept open from when the run used it, or a record of it was checked
// (install_roots.h): what is put back is put back in that folder, whatever
// becomes of its path meanwhile.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "update/install_roots.h"
#include "update/update_journal.h"

namespace update {

// The temporary names beside a file: "<file>" and one of these, then six
// letters or digits. A download is fetched under the first, the file it
// replaces is kept aside under the second.
inline constexpr char kPartSuffix[] = ".part-";
inline constexpr char kKeptAsideSuffix[] = ".previous-";

// Removes the temporary names beside `target` that a run ended before it
// could remove them left (killed while it downloaded or placed), but those
// in `kept`: files a journal names as the only copy of one it replaced.
void RemoveLeftovers(const std::string& target, const std::set<std::string>& kept);
// The same for the file `entry` names, in its open folder; `kept` holds the
// paths (the entry's folder path, "/" and the name) to leave.
void RemoveLeftoversAt(const CheckedEntry& entry, const std::set<std::string>& kept);

class PlacedFiles {
 public:
  PlacedFiles() = default;
  PlacedFiles(const PlacedFiles&) = delete;
  PlacedFiles& operator=(const PlacedFiles&) = delete;
  // What was placed stays. The files it replaced go, unless a journal names
  // them (this recorded into one, or was replayed from one): it may still
  // have to put them back.
  ~PlacedFiles() {
    if (!journal_ && !replayed_) Keep();
  }

  // From now on each change is written into `journal` (which outlives
  // this) before it is made.
  void RecordInto(UpdateJournal& journal) { journal_ = &journal; }
  // From now on a file placed whose bytes make it a program of a list that
  // marks none (release_programs.h) is made executable before its name is
  // in place: the run's list is such a list.
  void PlaceProgramsByTheirBytes() { programsByTheirBytes_ = true; }

  // Renames `from` over `target` (atomically: a process that has the old
  // file open keeps it). False, with errno set, when it could not; nothing
  // has changed then.
  bool Place(const std::string& from, const std::string& target);
  // Makes a folder (one level); a failed run removes it with all it holds.
  // Fails with MakeDirectory's text.
  void MakeFolder(const std::string& folder);
  // The names a folder holds now: a failed run removes the ones that
  // appear in it after this (what the run's programs added).
  void NoteContents(const std::string& folder);

  // What appears in `folder` after it was noted stays when the run is
  // taken back: the folder held what others laid there before the run, and
  // its record cannot tell that from what the run's programs added.
  void KeepAdditionsIn(const std::string& folder);
  // The same, and for a folder that was there before the run, whatever its
  // record says: the folder stays where the record says the run made it,
  // and so does a file of `names` (paths below the folder) that the run
  // placed where there was none; the files the run kept aside there come
  // back.
  void KeepFolderAndItsFiles(const std::string& folder, const std::set<std::string>& names);

  // What appeared in noted folders removed, new files removed and the files
  // they replaced put back (latest first), the folders the run made removed.
  // Done again, it does what is left. The paths that could not be put back.
  std::vector<std::string> Undo();
  // The placed files stay; the replaced ones are dropped.
  void Keep();

  // Where the files this run replaced are kept aside now.
  std::set<std::string> KeptAside() const;
  // A record of a run that was cut off, taken as if this had made it; false
  // when it is not one of these, or names a place outside `roots` (or a
  // file kept aside under another name than a run gives it): nothing of
  // such a record may be acted on. `changes` receives the folder that
  // taking the record back would change, resolved: the one a file was
  // placed in, the folder made, the folder noted.
  bool Replay(const JournalRecord& record, const InstallRoots& roots, std::string& changes);
  // Whether the records replayed placed a file at `target`.
  bool Placed(const std::string& target) const { return targets_.count(target) != 0; }

 private:
  struct Placement {
    CheckedEntry entry;
    std::string previous;  // the name the replaced file was kept under, or empty
    bool folder = false;
  };
  struct Contents {
    CheckedEntry folder;
    std::set<std::string> names;
  };
  void Write(const JournalRecord& record);
  // The folder at `path` as this run uses it, opened once.
  OpenFolder Opened(const std::string& path);

  std::vector<Placement> placed_;
  std::vector<Contents> noted_;
  std::set<std::string> targets_;  // the files replayed placements put in place
  std::map<std::string, OpenFolder> folders_;
  UpdateJournal* journal_ = nullptr;
  bool replayed_ = false;
  bool programsByTheirBytes_ = false;
};

}  // namespace update
