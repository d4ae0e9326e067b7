#pragma once
// The lines of a file of client error records, read in pieces of bounded
// size: however long a line, a reader holds at most kLongLine bytes of it,
// and reads at most kWholePiece bytes (error_file_aside.h) at a call.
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
      Whole,  // a line shorter than kLongLine bytes, with its line end
      // Bytes of a line that cannot be a record: a longer one, or the rest
      // of one begun before. A piece whose line goes on is followed by more.
      Piece,
      // What follows the last line end before the limit, in a file still
      // written to, shorter than kWholePiece: it may be a record on its way.
      Unended,
    };
    Kind kind = Kind::Whole;
    off_t begin = 0;
    off_t end = 0;         // after its line end (Unended: the limit)
    off_t contentEnd = 0;  // before its "\r\n" or "\n"
    // Piece: its line ends with it, at its line end or at the end of a file
    // that nothing is written to any more.
    bool over = false;
    // Whole: the line without its line end; valid until the next call.
    std::string_view text;
  };

  // Reads the open file `fd` from `from` up to `limit` (a file that ends
  // earlier ends there). `inPiece`: `from` lies within a line that cannot
  // be a record, whose rest comes first. `final`: nothing is written to the
  // file any more, so that what follows its last line end is a piece too.
  LineReader(int fd, off_t from, off_t limit, bool inPiece, bool final);

  // The next line or piece: false at the limit, or on a read error
  // (failed() then tells, errno set).
  bool Next(Line& line);
  bool failed() const { return failed_; }

 private:
  // Reads more after what the buffer holds: false at the limit or on an error.
  bool Fill();
  // The bytes from `begin` of a line with no line end in the buffer;
  // `known`: it cannot be a record whatever follows.
  bool NextPiece(off_t begin, bool known, Line& line);
  // The next call reads from `offset`.
  void MoveTo(off_t offset);

  int fd_;
  off_t limit_;
  bool inPiece_;
  bool final_;
  std::vector<char> buffer_;
  off_t bufferAt_;  // the file offset of buffer_[0]
  std::size_t start_ = 0, filled_ = 0;
  bool failed_ = false;
};

}  // namespace local_error_file
