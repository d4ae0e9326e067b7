// The person read.
#include "card/person_read.h"
#include "card/tuvak_chip.h"

// Forwards to chip::ReadCardPersonInfo; the unnamed first argument goes unused.
TVK_EXPORT int Tvk_ReadCardPersonInfo(int, chip::CardPersonInfo* person, std::string* message) {
  return chip::ReadCardPersonInfo(person, message);
}
