/*
 * Turns approval entries, a date and a hospital code into the fixed-size byte values of card
 * records, and back. One small function per entry type lists its fields with kind and width, and
 * the two templates use that same list for writing and for reading, so both directions share one
 * layout. Nothing here talks to a card, and the values carry no identifier or length byte; whoever
 * sends them has to add those.
 */
#include "card/approval_codec.h"

#include <algorithm>

#include "card/codecs.h"
#include "card/field_codec.h"

namespace chip {
namespace {
std::vector<Field> TransplantFields(TransplantInfo& t) {
  return {{&t.hospitalCode, kFieldText, 20}, {&t.date, kFieldDate, 4}};
}
std::vector<Field> SpecFields(SpecInfo& s) {
  // The widths 20 + 4 + 4 must add up to kSpecEntrySize, 28. number2 and number3 are stored as
  // dates, whatever their names suggest.
  return {{&s.text, kFieldText, 20}, {&s.number2, kFieldDate, 4}, {&s.number3, kFieldDate, 4}};
}

// Entries packed side by side into a zeroed value of `entries` slots.
template <typename Entry, typename Fields>
std::vector<unsigned char> PackEntries(const Entry* entries, size_t count, int slots,
                                       int entrySize, Fields fields) {
  std::vector<unsigned char> value(static_cast<size_t>(slots * entrySize), 0);
  for (size_t i = 0; i < count && i < static_cast<size_t>(slots); ++i) {
    // The field list points at non-const members, so it is built over a copy and the caller's
    // entry stays untouched.
    Entry e = entries[i];
    const auto image = PackFields(fields(e));
    std::copy(image.begin(), image.end(), value.begin() + static_cast<long>(i) * entrySize);
  }
  return value;
}

template <typename Entry, typename Fields>
std::vector<Entry> UnpackEntries(const unsigned char* value, int slots, int entrySize,
                                 Fields fields) {
  // Gives one entry per slot, unused slots included, so the result's size does not tell how many
  // approvals the card holds.
  std::vector<Entry> out(static_cast<size_t>(slots));
  for (int i = 0; i < slots; ++i) UnpackFields(value + i * entrySize, entrySize, fields(out[i]));
  return out;
}
}  // namespace

std::vector<unsigned char> PackTransplants(const TransplantInfo* entries, size_t count) {
  return PackEntries(entries, count, kTransplantEntries, kTransplantEntrySize, TransplantFields);
}
std::vector<TransplantInfo> UnpackTransplants(const unsigned char* value) {
  return UnpackEntries<TransplantInfo>(value, kTransplantEntries, kTransplantEntrySize,
                                       TransplantFields);
}
std::vector<unsigned char> PackSpecs(const SpecInfo* entries, size_t count) {
  return PackEntries(entries, count, kSpecEntries, kSpecEntrySize, SpecFields);
}
std::vector<SpecInfo> UnpackSpecs(const unsigned char* value) {
  return UnpackEntries<SpecInfo>(value, kSpecEntries, kSpecEntrySize, SpecFields);
}

std::vector<unsigned char> PackQuotaDate(double date) {
  std::vector<unsigned char> value(kQuotaDateSize);
  DateToBcd(date, value.data());
  return value;
}

std::vector<unsigned char> PackSpecHospital(const std::string& code) {
  std::vector<unsigned char> value(kSpecHospitalSize, 0);
  std::copy(code.begin(), code.begin() + static_cast<long>(std::min<size_t>(code.size(), 8)),
            value.begin());
  return value;
}

std::string UnpackSpecHospital(const unsigned char* value) {
  size_t n = 0;
  while (n < kSpecHospitalSize && value[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(value), n);
}

}  // namespace chip
