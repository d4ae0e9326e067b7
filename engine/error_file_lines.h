#pragma once
// The lines of a file of client error records, read in pieces of bounded
// size: however long a line, a reader holds at most kLongLine bytes of it.
#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace local_error_file {

class LineReader {
 public:
  // A record's line is a few kilobytes; a longer line is never held.
  static constexpr std::size_t kLongLine = 64 * 1024;

  struct Line {
    enum class Kind {
      Whole,    // a line of at most kLongLine bytes, with its line end
      Long,     // a longer line, with its line end
      Unended,  // what follows the last line end before the limit
    };
    Kind kind = Kind::Whole;
    off_t begin = 0;
    off_t end = 0;         // after its line end (Unended: the limit)
    off_t contentEnd = 0;  // before its "\r\n" or "\n"
    // Whole: the line without its line end; valid until the next call.
    std::string_view text;
  };

  // Reads the open file `fd` from `from` up to `limit` (a file that ends
  // earlier ends there).
  LineReader(int fd, off_t from, off_t limit);

  // The next line: false at the limit, or on a read error (failed() then
  // tells, errno set).
  bool Next(Line& line);
  bool failed() const { return failed_; }

 private:
  // Reads more after what the buffer holds: false at the limit or on an error.
  bool Fill();
  // From `from`, a line longer than the buffer: where its line end is.
  bool FindLineEnd(off_t from, Line& line);

  int fd_;
  off_t limit_;
  std::vector<char> buffer_;
  off_t bufferAt_;  // the file offset of buffer_[0]
  std::size_t start_ = 0, filled_ = 0;
  bool failed_ = false;
};

}  // namespace local_error_file
