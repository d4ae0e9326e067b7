/*
 * Lays the items of a person record and an in-hospital record into one zeroed block at fixed
 * offsets. PackPersonWriteBlock drives a Block whose setters each write one item, and Take() moves
 * the bytes out, so it must be the last call. Offsets and lengths have to agree with the slices in
 * the header.
 */
#include "card/person_write_block.h"

#include <algorithm>

#include "card/codecs.h"

namespace chip {
namespace {
class Block {
 public:
  Block() : bytes_(kPersonWriteBlockSize, 0) {}
  // Longer text is cut and shorter text leaves zeros behind it; a text that fills its field has no
  // terminator.
  void Text(int at, int length, const std::string& s) {
    std::copy(s.begin(), s.begin() + static_cast<long>(std::min<size_t>(s.size(), length)),
              bytes_.begin() + at);
  }
  void Number(int at, int length, int value) { IntToBcd(value, bytes_.data() + at, length); }
  void Date(int at, double date) { DateToBcd(date, bytes_.data() + at); }
  void Sex(int at, int sex) { SexByteOf(sex, bytes_.data() + at); }
  std::vector<unsigned char> Take() { return std::move(bytes_); }

 private:
  std::vector<unsigned char> bytes_;
};
}  // namespace

std::vector<unsigned char> PackPersonWriteBlock(const CardPersonInfo& p,
                                                const CardInHospRecord& h) {
  Block b;
  b.Text(0, 30, p.personname);
  b.Sex(30, p.sex);
  b.Date(31, p.birthday);
  b.Text(35, 12, p.ic_no);
  b.Text(47, 18, p.medical_id_no);
  b.Number(65, 2, p.persontype);
  b.Date(67, p.referencedate);
  b.Number(71, 2, p.persontype);
  b.Date(73, p.referencedate);
  b.Number(77, 2, p.fundtype);
  b.Number(79, 1, p.isyt);
  b.Number(80, 1, p.jclevel);
  b.Number(81, 1, p.sarsflag);
  b.Number(82, 3, p.cardcategory);
  b.Text(85, 8, p.fromhosp);
  b.Date(93, p.fromhospdate);
  b.Number(97, 1, p.hospflag);
  b.Text(98, 8, h.hospitalCode);
  b.Number(106, 1, h.firstCode);
  b.Date(107, h.firstDate);
  b.Number(111, 1, h.secondCode);
  // Fills 112 to 115; the zeros at 116 to 118 complete the 34 bytes of kBlockReferral.
  b.Date(112, h.dateTime);  // a date, then three zero bytes
  b.Number(160, 1, p.nation);
  return b.Take();
}

}  // namespace chip
