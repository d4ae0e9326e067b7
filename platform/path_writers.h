#pragma once
// Who other than root may change what a path leads to: the owner of each
// step on the way (every folder from "/", every link followed, the object
// itself), and anyone a group's, the others' or an access list's write
// access lets change one (a user an access list names is counted as that
// user; a group with nobody but root in it counts as root). A folder with
// the sticky bit lets them remove only their own entries: it counts for
// its entries' owners alone, who are counted at the next step, but where
// that step is not there yet, whoever may write the folder may make it
// first. The path is walked by descriptor, one step at a time without
// following a link unseen: what is counted is what was opened, and the
// caller goes on with those descriptors (the object's, its folder's), so
// that a link or a name changed afterwards changes nothing of it. Every
// process run as root that acts on, runs or loads what a path leads to
// (an update, the upgrader a HIS starts, a library or program loaded,
// root_loads.h) counts by this one rule.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/regular_file.h"

namespace platform {

struct PathWriters {
  struct Owner {
    gid_t group = 0;   // the group of the first step it owns
    std::string path;  // that step
  };
  std::map<uid_t, Owner> users;   // every owner of a step but root
  std::vector<std::string> open;  // the steps a group or every user may write, as said
  std::vector<std::string> unseen;  // the steps that could not be looked at, as said
  // A step a group of root's alone may write was counted as root's: that
  // holds only while nobody else joins the group.
  bool rootsGroup = false;

  // Nobody but root may change it.
  bool RootsAlone() const { return users.empty() && open.empty() && unseen.empty(); }
  // More than one user but root may, or it cannot be told.
  bool Several() const { return users.size() > 1 || !open.empty() || !unseen.empty(); }
  // The one user but root who may, when exactly one may.
  std::optional<uid_t> One() const;
  void Merge(const PathWriters& other);
  // One text a writer (code page 936): who, and the step that lets them.
  std::vector<std::string> Said() const;
};

// What a path led to when it was walked.
struct CountedPath {
  FileDescriptor object;  // the object itself (O_PATH), never a link
  FileDescriptor folder;  // the folder that holds it (O_PATH)
  std::string name;       // its name there
  std::string path;       // the path it was reached by, links followed
  bool missing = false;   // a step of the way is not there
  // Every folder a step was looked up in, in turn (those that hold a link
  // on the way too), with that step: what the count of the way rests on.
  std::vector<std::pair<std::string, std::string>> looked;
};

// Walks `path` (a relative one from the current folder), counting into
// `writers` the steps it takes. A step that is not there ends the walk
// (`missing`): those who may make it are the writers of the folder before
// it, counted. A step that cannot be looked at is counted as unseen.
CountedPath WalkCountingWriters(const std::string& path, PathWriters& writers);
// Counts into `writers` what each entry of an open folder (`folderPath`
// its path, for what is said), whose own writers the caller counted, leads
// to: the entry, and where it is a link, every step of the way it leads,
// each further link followed too, but only links that root or `linkOwner`
// laid. A link anyone else laid is followed by nobody who relies on this
// (it leads nowhere they go): it counts nothing.
void CountEntriesIn(int folder, const std::string& folderPath, uid_t linkOwner, PathWriters& writers);

// Counts into `writers` the plain files an open folder (`folderPath` its
// path, for what is said) holds: a library loads those beside it.
void CountFilesIn(int folder, const std::string& folderPath, PathWriters& writers);

// The account of `user` in the system's user database: its name, its
// group and its home; nothing for a user without one.
struct Account {
  std::string name;
  gid_t group = 0;
  std::string home;
};
std::optional<Account> AccountOf(uid_t user);

// The group that `user` acts with: its account's, or, for a user without
// an account, the group of what it owns (`owned`) unless that is root's,
// else the number of the user.
gid_t GroupToActWith(uid_t user, gid_t owned);

// How a program is started for `user`, one other than the caller's (the
// one user but root who may write it or what it acts on): in its home (or
// "/"), with an environment of its own (EnvironmentForUser).
// With `rights`, the child takes that user's rights before it runs (its
// number and GroupToActWith(user, owned), no other groups); without, the
// caller has them already.
StartAs StartFor(uid_t user, gid_t owned, bool rights);

}  // namespace platform
