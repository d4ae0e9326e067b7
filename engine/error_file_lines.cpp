/*
 * Cuts a byte range of an open file into lines through one fixed buffer. Next looks for a line end
 * among the bytes held and has Fill read more until it finds one or the range ends. When a full
 * buffer holds no line end, FindLineEnd scans on and gives offsets only, so the caller has to copy
 * such a line from the file. All three share one state: the unread bytes are buffer_ from start_
 * up to filled_, and buffer_[0] stands at file offset bufferAt_.
 */
#include "engine/error_file_lines.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/regular_file.h"

namespace local_error_file {

// A limit before `from` is raised to it, so limit_ minus a read position cannot go negative and
// turn into a huge unsigned size.
LineReader::LineReader(int fd, off_t from, off_t limit)
    : fd_(fd), limit_(std::max(from, limit)), buffer_(kLongLine), bufferAt_(from) {}

bool LineReader::Fill() {
  // Moves the unread bytes to the front to make room. bufferAt_ grows by what start_ loses, so
  // their file offsets stay the same.
  if (start_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
    bufferAt_ += static_cast<off_t>(start_);
    filled_ -= start_;
    start_ = 0;
  }
  const off_t at = bufferAt_ + static_cast<off_t>(filled_);
  const std::size_t room = std::min<std::size_t>(buffer_.size() - filled_, static_cast<std::size_t>(limit_ - at));
  // Next does not call this with a full buffer, so no room means the limit is reached.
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

bool LineReader::FindLineEnd(off_t from, Line& line) {
  // The buffer only serves to look for the line end now.
  // The byte before the one looked at, for a "\r\n".
  char before = filled_ > start_ ? buffer_[filled_ - 1] : 0;
  for (off_t at = from; at < limit_;) {
    const std::size_t count = static_cast<std::size_t>(std::min<off_t>(limit_ - at, static_cast<off_t>(buffer_.size())));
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
      line.kind = Line::Kind::Long;
      // With the piece at 65536 and "\n" at index 5, end is 65542; contentEnd is 65541, or 65540
      // after a "\r".
      line.end = at + static_cast<off_t>(index) + 1;
      line.contentEnd = line.end - (previous == '\r' ? 2 : 1);
      // Bytes read past this line are dropped, and the next Fill reads them again from here.
      bufferAt_ = line.end;
      start_ = filled_ = 0;
      return true;
    }
    before = buffer_[static_cast<std::size_t>(n) - 1];
    at += n;
  }
  line.kind = Line::Kind::Unended;
  line.end = line.contentEnd = limit_;
  bufferAt_ = limit_;
  start_ = filled_ = 0;
  return true;
}

bool LineReader::Next(Line& line) {
  line = Line();
  for (;;) {
    // Worked out anew on each pass, since Fill may have moved the bytes.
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
    // 65535 bytes and their "\n" still fit as a Whole line; one byte more ends up here.
    if (held == buffer_.size()) return FindLineEnd(line.begin + static_cast<off_t>(held), line);
    if (!Fill()) {
      if (failed_) return false;
      if (filled_ == start_) return false;
      // What is left before the limit has no line end.
      line.kind = Line::Kind::Unended;
      line.begin = bufferAt_ + static_cast<off_t>(start_);
      line.end = line.contentEnd = limit_;
      // Uses up the rest, so the next call finds nothing held and returns false. text stays empty
      // for this kind.
      start_ = filled_;
      return true;
    }
  }
}

}  // namespace local_error_file
