#pragma once
// A maker's reader kit, loaded by name only when its adapter opens:
// "lib<NAME>.so" from the card library's folder, else from the loader's
// search path. A missing kit fails that adapter's open, nothing else.
#include <string>

namespace chip {

class KitLibrary {
 public:
  explicit KitLibrary(std::string name) : name_(std::move(name)) {}
  ~KitLibrary();
  KitLibrary(const KitLibrary&) = delete;
  KitLibrary& operator=(const KitLibrary&) = delete;

  bool Load();
  bool loaded() const { return handle_ != nullptr; }
  void* Symbol(const std::string& name) const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  void* handle_ = nullptr;
};

}  // namespace chip
