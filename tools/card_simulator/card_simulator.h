#pragma once
// The card simulator: a user card in slot 1 and a PSAM in slot 2, with the
// faults tests need (card absent, card pulled after n commands, a forced
// status word, T=0 style 61xx answers) and a recording of every exchange.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tools/card_simulator/psam.h"
#include "tools/card_simulator/user_card.h"

namespace sim {

struct Exchange {
  int slot;
  Bytes command;   // PIN-bearing commands are kept as their header only
  Bytes response;
  uint16_t sw;
};

// The standard home-region card of the tests and the demo.
UserCardImage StandardUserCard();

class CardSimulator {
 public:
  explicit CardSimulator(UserCardImage card = StandardUserCard(), PsamImage psam = PsamImage());

  // The ATR, or nothing when no card is in the slot.
  std::optional<Bytes> Reset(int slot);
  void PowerOff(int slot);
  bool Present(int slot) const;
  // Data and status word, or nothing when the card does not answer (absent,
  // pulled or not powered).
  std::optional<Reply> Transmit(int slot, const Bytes& apdu);

  void SetPresent(int slot, bool present);
  // The user card answers n more commands, then it is gone, for the next
  // command or reset (-1: never).
  void PullUserCardAfter(int n) { pullAfter_ = n; }
  // The user card answers n more commands, then the operator takes it out
  // and puts `other` into the slot (n 0: at once). The card put in is not
  // powered until the next reset.
  void SwapUserCardAfter(int n, UserCardImage other);
  // The card the last swap took out (nullptr before a swap).
  UserCard* removedCard() { return removed_.get(); }
  // The next `times` commands with this INS in this slot are answered with
  // `sw` (times -1: always). A forced 61xx keeps the real answer for GET RESPONSE.
  void ForceStatus(int slot, uint8_t ins, uint16_t sw, int times = -1);
  void ClearForcedStatus() { forced_.clear(); }
  // Answers with data come as 61xx and are fetched with GET RESPONSE.
  void SetGetResponseMode(bool on) { getResponseMode_ = on; }

  const std::vector<Exchange>& recording() const { return recording_; }
  void ClearRecording() { recording_.clear(); }

  UserCard& card() { return *card_; }
  Psam& psam() { return psam_; }
  const KeyScheme& keys() const { return keys_; }

 private:
  struct Forced {
    uint16_t sw;
    int times;
  };
  struct Slot {
    bool present = true;
    bool powered = false;
    Bytes pending;  // for GET RESPONSE
  };
  SimCard& CardIn(int slot);
  Slot* SlotOf(int slot);
  const Slot* SlotOf(int slot) const;
  Reply Answer(int slot, Slot& s, const Bytes& apdu);

  void Swap();

  KeyScheme keys_;
  std::unique_ptr<UserCard> card_;
  std::unique_ptr<UserCard> removed_;
  std::optional<UserCardImage> swapIn_;
  int swapAfter_ = -1;
  Psam psam_;
  Slot slots_[2];
  int pullAfter_ = -1;
  bool getResponseMode_ = false;
  std::map<std::pair<int, uint8_t>, Forced> forced_;
  std::vector<Exchange> recording_;
};

}  // namespace sim
