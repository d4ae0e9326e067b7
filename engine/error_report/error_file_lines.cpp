#include "engine/error_report/error_file_lines.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/error_report/error_file_aside.h"
#include "platform/regular_file.h"

namespace local_error_file {

LineReader::LineReader(int fd, off_t from, off_t limit, bool inPiece, bool final)
    : fd_(fd), limit_(std::max(from, limit)), inPiece_(inPiece), final_(final), buffer_(kLongLine), bufferAt_(from) {}

bool LineReader::Fill() {
  if (start_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
    bufferAt_ += static_cast<off_t>(start_);
    filled_ -= start_;
    start_ = 0;
  }
  const off_t at = bufferAt_ + static_cast<off_t>(filled_);
  const std::size_t room = std::min<std::size_t>(buffer_.size() - filled_, static_cast<std::size_t>(limit_ - at));
  if (room == 0) return false;
  const ssize_t n = platform::ReadSomeAt(fd_, buffer_.data() + filled_, room, at);
  if (n < 0) {
    failed_ = true;
    return false;
  }
  if (n == 0) {
    // The file is shorter than the limit: it ends here.
    limit_ = at;
    return false;
  }
  filled_ += static_cast<std::size_t>(n);
  return true;
}

void LineReader::MoveTo(off_t offset) {
  bufferAt_ = offset;
  start_ = filled_ = 0;
}

bool LineReader::NextPiece(off_t begin, bool known, Line& line) {
  if (begin >= limit_ && !final_) return false;
  // The buffer only serves to look for the line end now, in the bytes a
  // piece may hold.
  const off_t window = std::min(limit_, begin + kWholePiece);
  char before = 0;  // the byte before the one looked at
  off_t at = begin;
  while (at < window) {
    const std::size_t count = static_cast<std::size_t>(std::min<off_t>(window - at, static_cast<off_t>(buffer_.size())));
    const ssize_t n = platform::ReadSomeAt(fd_, buffer_.data(), count, at);
    if (n < 0) {
      failed_ = true;
      return false;
    }
    if (n == 0) {
      limit_ = at;
      break;
    }
    if (const void* found = ::memchr(buffer_.data(), '\n', static_cast<std::size_t>(n))) {
      const std::size_t index = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
      const char previous = index > 0 ? buffer_[index - 1] : before;
      line.kind = Line::Kind::Piece;
      line.begin = begin;
      line.end = at + static_cast<off_t>(index) + 1;
      line.contentEnd = std::max(begin, line.end - (previous == '\r' ? 2 : 1));
      line.over = true;
      inPiece_ = false;
      MoveTo(line.end);
      return true;
    }
    before = buffer_[static_cast<std::size_t>(n) - 1];
    at += n;
  }
  line.begin = begin;
  if (at >= limit_ && final_) {
    // The end of a file nothing is written to any more ends the line; a
    // "\r" it was cut after is not kept.
    line.kind = Line::Kind::Piece;
    line.end = limit_;
    line.contentEnd = limit_ - (before == '\r' && limit_ > begin ? 1 : 0);
    line.over = true;
    inPiece_ = false;
    MoveTo(limit_);
    return true;
  }
  if (at >= limit_ && !known) {
    line.kind = Line::Kind::Unended;
    line.end = line.contentEnd = limit_;
    MoveTo(limit_);
    return true;
  }
  // The line goes on after these bytes. A last "\r" waits for the next
  // piece, where the "\n" that ends the line may follow it.
  line.kind = Line::Kind::Piece;
  line.end = line.contentEnd = at - (before == '\r' && at - 1 > begin ? 1 : 0);
  line.over = false;
  inPiece_ = true;
  MoveTo(line.end);
  return true;
}

bool LineReader::Next(Line& line) {
  line = Line();
  if (inPiece_) return NextPiece(bufferAt_ + static_cast<off_t>(start_), true, line);
  for (;;) {
    const char* begin = buffer_.data() + start_;
    const std::size_t held = filled_ - start_;
    line.begin = bufferAt_ + static_cast<off_t>(start_);
    if (const void* found = ::memchr(begin, '\n', held)) {
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
      const bool cr = length > 0 && begin[length - 1] == '\r';
      line.kind = Line::Kind::Whole;
      line.text = std::string_view(begin, cr ? length - 1 : length);
      line.end = line.begin + static_cast<off_t>(length) + 1;
      line.contentEnd = line.begin + static_cast<off_t>(line.text.size());
      start_ += length + 1;
      return true;
    }
    if (held == buffer_.size()) return NextPiece(line.begin, false, line);
    if (!Fill()) {
      if (failed_) return false;
      if (filled_ == start_) return false;
      // What is left before the limit has no line end.
      return NextPiece(line.begin, false, line);
    }
  }
}

}  // namespace local_error_file
