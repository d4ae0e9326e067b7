#pragma once
// A release as a whole. Its file list (an XML document) names the version in
// the attribute "version" of its root element and every file as an element
// "file" at any depth, with the attributes "name" (a relative path, "/" or
// "\" separators), "operate" (see installation.h), "md5" (32 upper-case
// hexadecimal characters), "size" (bytes, in decimal) and, for the
// release's programs, "executable" ("1": the file is placed executable, as
// the release makes it; a version whose program is not is not whole). The
// list carries a detached signature "<version>/filelist.xml.sig" on the
// update service, made over its text in UTF-8 with the release key: so the
// names, what is done with each file, the files' digests, which are
// programs and the version are all signed.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_context.h"

namespace update {

inline constexpr char kFileListName[] = "filelist.xml";

struct ListEntry {
  std::string name;
  std::string operate;
  std::string md5;
  std::string size;
  bool executable = false;  // a program of the release
};

// The access a placed file has from the moment its name is in place: a
// program (one the list marks executable, or a "runprogram" one) can be
// run by all, every other file is plain data.
inline constexpr mode_t kProgramMode = 0755;
inline constexpr mode_t kPlainFileMode = 0644;
mode_t PlacedMode(const ListEntry& entry);

// The detached signature "<remotePath>.sig" from the service: empty (or not
// a signature) when it is damaged. When the service gives none, fails with
// `unsignedText` (code page 936 after conversion from UTF-8), `named`, CR LF
// and the service's own text.
std::vector<unsigned char> FetchSignature(UpdateContext& context, const std::string& remotePath,
                                          std::string_view unsignedText, const std::string& named);

// Before any file is fetched: the trusted key is usable, the list's
// signature verifies over `signedText` (the list in UTF-8) and the list
// names the service's version. Fails with the update flow's texts. The
// list's entries whose names are not empty and stay inside their
// directory, in document order: the update acts on these only. The context
// keeps the list and its signature (the installed version keeps them).
std::vector<ListEntry> CheckReleaseList(UpdateContext& context, const std::string& signedText);

// A list as its text in UTF-8 gives it: the version its root names and its
// accepted entries, as above. Fails with the XML helpers' texts when it does
// not read.
struct ReleaseList {
  std::string version;
  std::vector<ListEntry> entries;
};
ReleaseList ReadReleaseList(const std::string& utf8Text);

// Versions are decimal numbers joined by "." ("1.00.0200"), compared number
// by number (a missing number counts as 0). Nothing when either is not such
// a text.
std::optional<int> CompareVersions(const std::string& a, const std::string& b);
// Whether the text is such a version.
bool IsVersion(const std::string& text);
// Whether `release` is a newer version than `installed`: what the check and
// the normal (not forced) update both go by. Not when either is no version.
bool IsNewerVersion(const std::string& release, const std::string& installed);

}  // namespace update
