/*
 * Turns an open into a logged failure and leaves the caller's handle untouched.
 */
#include "card/readers/pending_reader.h"

#include <cstring>

namespace chip {

int PendingReader::Open(int*, const char*) {
  LogCode(kReaderFailure, reason_, static_cast<int>(strlen(reason_)));
  return kReaderFailure;
}

}  // namespace chip
