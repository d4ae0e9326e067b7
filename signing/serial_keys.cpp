// The exports of TuvakSerialKeys. Outputs are written only for result 1.
#include "signing/tuvak_serial_keys.h"

#include <openssl/crypto.h>

#include <cstring>

#include "signing/pin_dialogs.h"

namespace {
// out needs room for 17 bytes, the 16 digits and the terminator. A null out drops the PIN, while
// the result still goes back to the caller.
void CopyOut(const std::string& text, char* out) {
  if (!out) return;
  memcpy(out, text.data(), text.size());  // at most 16 digits
  out[text.size()] = '\0';
}

// Declared after the DialogResult it refers to, so it is destroyed first and clears the fields
// while they still exist, on a return and on an exception alike.
struct Wipe {
  serialkeys::DialogResult& r;
  ~Wipe() {
    for (auto& f : r.fields)
      if (!f.empty()) OPENSSL_cleanse(&f[0], f.size());
  }
};

// The three Run functions share one signature so that a single try block serves them all. An
// exception becomes -1, the same answer as for no input device.
int Guarded(int (*body)(const char*, const char*, int, char*, char*), const char* port,
            const char* prompt, int option, char* a, char* b) {
  try {
    return body(port, prompt, option, a, b);
  } catch (...) {
    return -1;
  }
}

int RunInput(const char* port, const char* prompt, int option, char* pin, char*) {
  auto r = serialkeys::RunPinDialog(4000, port, prompt ? prompt : "", option);
  Wipe wipe{r};
  if (r.result == 1) CopyOut(r.fields[0], pin);
  return r.result;
}

// fields[0] is the new PIN; its repeat was compared by the dialog, which answers -2 when the two
// differ.
int RunChange(const char* port, const char* prompt, int, char* pin, char*) {
  auto r = serialkeys::RunPinDialog(4001, port, prompt ? prompt : "", 0);
  Wipe wipe{r};
  if (r.result == 1) CopyOut(r.fields[0], pin);
  return r.result;
}

int RunChange2(const char* port, const char* prompt, int, char* oldPin, char* newPin) {
  auto r = serialkeys::RunPinDialog(4002, port, prompt ? prompt : "", 0);
  Wipe wipe{r};
  if (r.result == 1) {
    CopyOut(r.fields[0], oldPin);
    CopyOut(r.fields[1], newPin);
  }
  return r.result;
}
}  // namespace

TVK_EXPORT int InputPin(const char* port, const char* prompt, int option, char* pin) {
  return Guarded(&RunInput, port, prompt, option, pin, nullptr);
}

TVK_EXPORT int ChangePin(const char* port, const char* prompt, char* pin) {
  return Guarded(&RunChange, port, prompt, 0, pin, nullptr);
}

TVK_EXPORT int ChangePin2(const char* port, const char* prompt, char* oldPin, char* newPin) {
  return Guarded(&RunChange2, port, prompt, 0, oldPin, newPin);
}

TVK_EXPORT int GetInputPin(const char* prompt, char* pin) {
  const int r = InputPin(nullptr, prompt, 'p', pin);
  if (r == 1) return 0;
  if (r == -1) return -1;
  return -2;
}

// The numbers shift on the way out: cancelled goes from 0 to -2, and differing entries from -2 to
// -3. TuvakSignerChangePin asks again on -3, so the two must stay apart.
TVK_EXPORT int GetChangePin(const char* prompt, char* oldPin, char* newPin) {
  const int r = ChangePin2(nullptr, prompt, oldPin, newPin);
  if (r == 1) return 0;
  if (r == -1) return -1;
  if (r == 0) return -2;
  return -3;
}
