#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

// Where a write body is cut so that each request stays within what the server takes: only at
// line ends, so that every part holds whole points.
namespace influx {

// The first part of `rest`: its longest run of whole lines within `limit` bytes, or its first
// line alone when that is longer.
std::string_view next_part(std::string_view rest, size_t limit);

// The number of parts next_part() cuts `rest` into at `limit`.
size_t parts_in(std::string_view rest, size_t limit);

// The number of lines (points) in `text`, each ended by a line feed.
size_t lines_in(std::string_view text);

// What the answers of one write taught about the largest body the server takes, found by
// halving refused parts and then narrowed between the largest body it took and the smallest
// it refused as too large. Every later part of the write is cut to what it knows.
class BodyLimit {
 public:
  // A limit below this is not searched for: it would cost a request per point. A body this
  // short refused as too large is rather refused for a line it holds, or the server refuses
  // everything.
  static constexpr uint64_t kSmallest = 1024;

  explicit BodyLimit(uint64_t configured) : m_configured(configured) {}
  // The most bytes the next part is cut to.
  uint64_t part_size() const;
  void accepted(uint64_t size);
  void refused(uint64_t size);  // answered 413
  // The refusals so far were one line's doing, not their size's: the search starts again from
  // the configured limit, and from now on only halves what was refused, since narrowing between
  // sizes taken and refused would cost a refusal each step when a line is at fault.
  void forget_refusals();
  // True once a body of kSmallest bytes or less was refused as too large.
  bool hopeless() const { return m_too_large <= kSmallest; }

 private:
  static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  uint64_t m_configured;
  uint64_t m_fits = 0;           // the largest body taken, 0 when none
  uint64_t m_too_large = kNone;  // the smallest body refused as too large
  bool m_halving_only = false;
};

}  // namespace influx
