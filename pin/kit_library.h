#pragma once
// A pad maker's kit library, loaded by name with dlopen.
//
// Settings name a kit by its Windows file name ("HD_LCSSKeyboard.dll"); here
// that is the library of the same stem, "libHD_LCSSKeyboard.so", in the same
// folder. A name already of the form "lib<stem>.so" is taken as it is.
#include <memory>
#include <string>

namespace pin {

class KitLibrary {
 public:
  // Nothing when the library cannot be loaded.
  static std::unique_ptr<KitLibrary> Load(const std::string& path);
  ~KitLibrary();
  KitLibrary(const KitLibrary&) = delete;
  KitLibrary& operator=(const KitLibrary&) = delete;
  void* Symbol(const char* name) const;

 private:
  explicit KitLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// The Linux file name for a kit named as on Windows; "" when the name is not
// a plain file name (a folder part or "." / ".." would reach outside the
// kit folder).
std::string KitFileName(const std::string& windowsName);

}  // namespace pin
