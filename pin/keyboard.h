#pragma once
// The PIN pad as the library sees it: a driver of the `keyboard` family wraps
// one pad maker's kit.
#include <memory>

namespace pin {

// Decides whether a driver only pretends to talk to a pad.
class keyboard_usebehavior {
 public:
  virtual ~keyboard_usebehavior() = default;
  virtual bool IsSimulated() const = 0;
};

// The only behaviour in use: real pads.
class keyboard_passive : public keyboard_usebehavior {
 public:
  bool IsSimulated() const override { return false; }
};

class keyboard {
 public:
  virtual ~keyboard() = default;
  virtual void SetBehavior(std::unique_ptr<keyboard_usebehavior> behaviour) {
    behaviour_ = std::move(behaviour);
  }
  virtual bool IsSimulated() { return behaviour_ && behaviour_->IsSimulated(); }
  virtual int Open(const char* port) = 0;
  virtual int Close() = 0;
  // `buffer` holds 100 bytes.
  virtual int GetVer(char* buffer) = 0;
  virtual int DisplayStr(int line, int length, const char* text) = 0;
  // Centred on a display line.
  virtual int DisplayLine(int line, int length, const char* text) = 0;
  virtual int ClearLCD() = 0;
  // Runs on a worker thread while CancelInputting may come from another one.
  virtual int GetPassword(int mode, int length, int timeoutSeconds, char* buffer) = 0;
  virtual int CancelInputting() = 0;

 protected:
  int handle_ = 0;
  std::unique_ptr<keyboard_usebehavior> behaviour_;
};

}  // namespace pin
