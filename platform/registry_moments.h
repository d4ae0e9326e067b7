#pragma once
// Moments of the registry store's readers and writers that a build with the
// tests can act at, so that a test of a race with another process (one that
// may write a folder on the store's way) makes it certain rather than hopes
// for it. In a build with the tests, a process whose TUVAK_REGISTRY_SWAP_AT
// is a moment's name (below), ":" and a path moves the file at that path
// onto the name just looked at (a rename, as that other process would) when
// it reaches the moment; the file is then gone, so only the first such
// moment is acted at. A build without the tests has no such moments: the
// call does nothing.
namespace platform::registry {

enum class Moment {
  // "store-looked": a reader or a writer looked at the store's name and is
  // about to open the store.
  StoreLooked,
  // "link-looked": the walk of the store's path found a symbolic link at a
  // name and is about to read where it leads.
  LinkLooked,
};

// Reaches `moment`, at the name `name` in the folder open in `folder`
// (AT_FDCWD: `name` is a path).
void Reach(Moment moment, int folder, const char* name);

}  // namespace platform::registry
