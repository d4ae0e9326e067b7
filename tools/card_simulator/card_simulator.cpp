/*
 * Routes each APDU by slot number to the user card or the PSAM and lays the planned faults over
 * the answers. Transmit checks presence and power, counts down a planned pull, lets Answer apply
 * forced statuses and 61xx handling, then counts down a planned swap and records the exchange.
 * Both cards are built with the one key scheme held here. A slot answers only after Reset, because
 * power starts off.
 */
#include "tools/card_simulator/card_simulator.h"

namespace sim {
namespace {
bool PinBearing(const Bytes& a) {
  return a.size() >= 2 && ((a[0] == 0x00 && a[1] == 0x20) || (a[0] == 0x80 && a[1] == 0x5E) ||
                           (a[0] == 0x84 && a[1] == 0x24));
}
}  // namespace

CardSimulator::CardSimulator(UserCardImage card, PsamImage psam)
    : card_(std::make_unique<UserCard>(std::move(card), keys_, 0x5EED0001)),
      psam_(std::move(psam), keys_, 0x5EED0002) {}

void CardSimulator::SwapUserCardAfter(int n, UserCardImage other) {
  swapIn_ = std::move(other);
  swapAfter_ = n;
  // Transmit swaps only when a positive count reaches 0, so a count that starts at 0 has to be
  // handled here.
  if (n == 0) Swap();
}

void CardSimulator::Swap() {
  // The old card stays alive for removedCard() until another swap replaces it.
  removed_ = std::move(card_);
  card_ = std::make_unique<UserCard>(std::move(*swapIn_), keys_, 0x5EED0003);
  swapIn_.reset();
  swapAfter_ = -1;
  slots_[0].powered = false;
  // Data left by the old card must not be fetched from the new one.
  slots_[0].pending.clear();
}

CardSimulator::Slot* CardSimulator::SlotOf(int slot) {
  return slot == 1 ? &slots_[0] : slot == 2 ? &slots_[1] : nullptr;
}
const CardSimulator::Slot* CardSimulator::SlotOf(int slot) const {
  return slot == 1 ? &slots_[0] : slot == 2 ? &slots_[1] : nullptr;
}
SimCard& CardSimulator::CardIn(int slot) {
  if (slot == 1) return *card_;
  return psam_;
}

bool CardSimulator::Present(int slot) const {
  const Slot* s = SlotOf(slot);
  return s && s->present;
}

void CardSimulator::SetPresent(int slot, bool present) {
  if (Slot* s = SlotOf(slot)) {
    s->present = present;
    if (!present) s->powered = false;
  }
}

std::optional<Bytes> CardSimulator::Reset(int slot) {
  Slot* s = SlotOf(slot);
  if (slot == 1 && pullAfter_ == 0) {  // taken out before the reader powers it again
    SetPresent(1, false);
    pullAfter_ = -1;
  }
  if (!s || !s->present) return std::nullopt;
  s->powered = true;
  s->pending.clear();
  return CardIn(slot).Reset();
}

void CardSimulator::PowerOff(int slot) {
  if (Slot* s = SlotOf(slot)) s->powered = false;
}

void CardSimulator::ForceStatus(int slot, uint8_t ins, uint16_t sw, int times) {
  forced_[{slot, ins}] = Forced{sw, times};
}

Reply CardSimulator::Answer(int slot, Slot& s, const Bytes& apdu) {
  Command c;
  if (!ParseCommand(apdu, c)) return Reply{{}, 0x6700};
  auto forced = forced_.find({slot, c.ins});
  if (forced != forced_.end() && forced->second.times != 0) {
    const uint16_t sw = forced->second.sw;
    // A negative count is never lowered, so that status stays until it is cleared or replaced.
    if (forced->second.times > 0) --forced->second.times;
    if ((sw & 0xFF00) == 0x6100) {
      // For a forced 61xx the card still runs the command, so its state advances; with other
      // forced statuses the card never sees it.
      Reply real = c.ins == 0xC0 ? Reply{s.pending, 0x9000} : CardIn(slot).Process(c);
      s.pending = real.data;
    }
    return Reply{{}, sw};
  }
  if (c.ins == 0xC0) {
    if (s.pending.empty()) return Reply{{}, 0x6985};
    Reply r{s.pending, 0x9000};
    if (r.data.size() > static_cast<size_t>(c.le())) r.data.resize(static_cast<size_t>(c.le()));
    s.pending.clear();
    return r;
  }
  s.pending.clear();
  Reply r = CardIn(slot).Process(c);
  if (getResponseMode_ && r.sw == 0x9000 && !r.data.empty()) {
    s.pending = r.data;
    // SW2 carries the length: 20 bytes give 6114, and 256 bytes wrap to 6100.
    return Reply{{}, static_cast<uint16_t>(0x6100 | (r.data.size() & 0xFF))};
  }
  return r;
}

std::optional<Reply> CardSimulator::Transmit(int slot, const Bytes& apdu) {
  Slot* s = SlotOf(slot);
  if (!s || !s->present || !s->powered) return std::nullopt;
  if (slot == 1 && pullAfter_ == 0) {
    SetPresent(1, false);
    pullAfter_ = -1;
    return std::nullopt;
  }
  // With n = 1 this command lowers the count to 0 and is still answered; the next one finds the
  // card gone.
  if (slot == 1 && pullAfter_ > 0) --pullAfter_;
  Reply r = Answer(slot, *s, apdu);
  // Counted after the answer, so the nth command still reaches the old card.
  if (slot == 1 && swapAfter_ > 0 && --swapAfter_ == 0) Swap();
  Exchange e{slot, apdu, r.data, r.sw};
  if (PinBearing(apdu)) e.command.resize(apdu.size() < 5 ? apdu.size() : 5);
  recording_.push_back(std::move(e));
  return r;
}

}  // namespace sim
