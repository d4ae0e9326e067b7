#pragma once
// The library's reader of initialisation files ("[section]", "key=value"),
// in place of the Windows profile API.
#include <optional>
#include <string>

namespace chip {

// The longest line taken from an initialisation file, far beyond any real
// one; a longer line is passed over.
constexpr size_t kMaxProfileLine = 64 * 1024;

// The value of `key` in `section` of the file at `linuxPath`: sections and
// keys matched without regard to case and blanks around them, the value
// without blanks around it and without one pair of enclosing quotes. Nothing
// when the file, the section or the key is missing, and when the path names
// no regular file (a FIFO, a device, a folder). The first section of a name
// and the first key in it count, as on Windows.
std::optional<std::string> ReadProfileValue(const std::string& linuxPath,
                                            const std::string& section, const std::string& key);

// Where a path given as on Windows lies: a drive path maps under the Windows
// root; a name without a folder is looked for in "C:\Windows"; a path that
// begins with '/' is taken as it is.
std::string ProfilePath(const std::string& windowsPath);

// At most `capacity` - 1 bytes of a code page 936 text, never ending inside
// a two-byte character.
std::string CutOnCharacter(const std::string& text, size_t capacity);

// MyGetPrivateProfileString: the value (at most 98 bytes) or "", and its length.
int GetProfileString(const std::string& section, const std::string& key, std::string* value,
                     const std::string& file);

}  // namespace chip
