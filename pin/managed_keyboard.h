#pragma once
// The process-wide owner of the PIN pad: creates the driver that KeyBoardName
// chooses at every open and forwards to it.
#include <memory>
#include <string>

#include "pin/keyboard.h"

namespace pin {

class managed_keyboard : public keyboard {
 public:
  // `libraryFolder`: the folder of the PIN-pad library (trailing slash).
  explicit managed_keyboard(std::string libraryFolder);
  // Destroys a driver it still holds without closing it.
  ~managed_keyboard() override;

  void SetBehavior(std::unique_ptr<keyboard_usebehavior> behaviour) override;
  bool IsSimulated() override;
  int Open(const char* port) override;
  int Close() override;
  int GetVer(char* buffer) override;
  int DisplayStr(int line, int length, const char* text) override;
  int DisplayLine(int line, int length, const char* text) override;
  int ClearLCD() override;
  int GetPassword(int mode, int length, int timeoutSeconds, char* buffer) override;
  int CancelInputting() override;
  int OpenAuto() { return Open("AUTO"); }

  bool HasDriver() const { return driver_ != nullptr; }

 private:
  std::unique_ptr<keyboard> MakeDriver(const std::string& keyBoardName) const;

  std::string libraryFolder_;
  std::unique_ptr<keyboard> driver_;
  bool open_ = false;
};

// The text the pad shows when idle, "欢迎光临" in code page 936 (8 bytes).
const std::string& IdleText();

}  // namespace pin
