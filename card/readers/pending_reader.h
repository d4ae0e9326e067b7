#pragma once
// Adapters whose backends are not part of this build yet: the PC/SC reader
// and the local reader service. Choosing one fails its open with a trace line
// that says why, so the device opening reports a reader failure.
#include "card/readers/card_reader_base.h"

namespace chip {

class PendingReader : public CardReaderBase {
 public:
  explicit PendingReader(const char* reason) : reason_(reason) {}
  int Open(int* handle, const char* port) override;
  int Close(int) override { return 0; }

 private:
  const char* reason_;
};

class XXReader : public PendingReader {
 public:
  XXReader() : PendingReader("PC/SC reader adapter not available") {}
};

class CIceReader : public PendingReader {
 public:
  CIceReader() : PendingReader("reader service adapter not available") {}
};

}  // namespace chip
