/*
 * Converts between program values and a packed card image by walking a field table once, with a
 * running offset that each known field advances by its length. PackFields and UnpackFields share
 * Known and Check, so both skip unknown kinds and refuse bad fields by the same rules. Both must
 * advance alike, or an image packed here would be read back shifted.
 */
#include "card/field_codec.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "card/card_exception.h"
#include "card/codecs.h"

namespace chip {
namespace {
const char kBadField[] = "argument point is null or length is out";

bool Known(int kind) { return kind >= kFieldInteger && kind <= kFieldDateTime; }

// The bound is strict: a total equal to the limit is refused, so a pack covers at most 499 bytes
// and an unpack at most 255.
void Check(const Field& f, int offset, int limit) {
  if (!f.value || f.length <= 0 || f.length >= 256 || offset + f.length >= limit)
    throw std::runtime_error(kBadField);
  if (f.kind == kFieldInteger && f.length > 4) throw std::runtime_error(platform::Utf8ToAnsi(u8"整数参数长度错误"));
}
}  // namespace

std::vector<unsigned char> PackFields(const std::vector<Field>& fields) {
  std::vector<unsigned char> image(kPackImageSize, 0);
  int offset = 0;
  for (const Field& f : fields) {
    // An unknown kind takes no room: the offset stays, and its value and length are not checked.
    if (!Known(f.kind)) continue;
    Check(f, offset, kPackImageSize);
    unsigned char* out = image.data() + offset;
    switch (f.kind) {
      case kFieldInteger: IntToBcd(*static_cast<int*>(f.value), out, f.length); break;
      case kFieldAmount: AmountToBcd(*static_cast<double*>(f.value), out, f.length); break;
      case kFieldDate: {
        unsigned char d[4];
        DateToBcd(*static_cast<double*>(f.value), d);
        // A field shorter than 4 bytes keeps the leading date bytes; a longer one leaves its
        // remainder zero.
        memcpy(out, d, static_cast<size_t>(f.length < 4 ? f.length : 4));
        break;
      }
      case kFieldDateTime: {
        unsigned char d[7];
        DateTimeToBcd(*static_cast<double*>(f.value), d);
        memcpy(out, d, static_cast<size_t>(f.length < 7 ? f.length : 7));
        break;
      }
      case kFieldText: {
        const std::string& s = *static_cast<std::string*>(f.value);
        // Longer text is cut to the field; shorter text keeps the image's zeros as padding.
        memcpy(out, s.data(), s.size() < static_cast<size_t>(f.length) ? s.size() : f.length);
        break;
      }
      case kFieldBytes: memcpy(out, f.value, static_cast<size_t>(f.length)); break;
    }
    offset += f.length;
  }
  image.resize(static_cast<size_t>(offset));
  return image;
}

void UnpackFields(const unsigned char* image, int size, const std::vector<Field>& fields) {
  int offset = 0;
  for (const Field& f : fields) {
    if (!Known(f.kind)) continue;
    Check(f, offset, kUnpackLimit);
    // Fields before a refused one have already been stored in the caller's values.
    if (!image || offset + f.length > size) throw std::runtime_error(kBadField);
    const unsigned char* in = image + offset;
    switch (f.kind) {
      case kFieldInteger: *static_cast<int*>(f.value) = BcdToInt(in, f.length); break;
      case kFieldAmount: *static_cast<double*>(f.value) = BcdToAmount(in, f.length); break;
      case kFieldDate: {
        unsigned char d[4] = {};
        memcpy(d, in, static_cast<size_t>(f.length < 4 ? f.length : 4));
        *static_cast<double*>(f.value) = BcdToDate(d);
        break;
      }
      case kFieldDateTime: {
        unsigned char d[7] = {};
        memcpy(d, in, static_cast<size_t>(f.length < 7 ? f.length : 7));
        *static_cast<double*>(f.value) = BcdToDateTime(d);
        break;
      }
      case kFieldText: {
        // A text that fills its field has no zero byte, so strnlen stops at the field length.
        size_t n = strnlen(reinterpret_cast<const char*>(in), static_cast<size_t>(f.length));
        static_cast<std::string*>(f.value)->assign(reinterpret_cast<const char*>(in), n);
        break;
      }
      case kFieldBytes: memcpy(f.value, in, static_cast<size_t>(f.length)); break;
    }
    offset += f.length;
  }
}

}  // namespace chip
