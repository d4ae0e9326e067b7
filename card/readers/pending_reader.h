#pragma once
// An adapter whose backend is not part of this build: choosing it fails its
// open with a trace line that says why, so the device opening reports a
// reader failure.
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

class CIceReader : public PendingReader {
 public:
  CIceReader() : PendingReader("reader service adapter not available") {}
};

}  // namespace chip
