#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "influx/point.h"

namespace influx {

// The points of one write, already encoded as line protocol with their times in whole seconds.
// Where they go is the writer's business.
class Batch {
 public:
  enum class Storage {
    kText,  // the lines as one text
    // The lines packed (deflate) in blocks of whole lines as they come, about a tenth of their
    // size: for writers that send them compressed anyway.
    kDeflated,
  };

  Batch() = default;
  explicit Batch(Storage storage) : m_storage(storage) {}

  void add(const Point& point);
  // The same from views: tags sorted by key and fields by name, each key once, as a Point
  // holds them; the point has passed refusal().
  void add(std::string_view measurement, std::span<const TagView> tags,
           std::span<const FieldView> fields, int64_t time_ns);
  // Room for `bytes` of body ahead of time. Only a hint: when memory is short the body grows as
  // points are added. A deflated batch needs none.
  void reserve(size_t bytes);
  // The lines of a text batch; of a deflated one only those not packed yet (read it with
  // windows()).
  const std::string& body() const { return m_body; }
  size_t size() const { return m_points; }
  // The bytes of all lines, unpacked.
  uint64_t bytes() const { return m_packed_bytes + m_body.size(); }
  bool deflated() const { return m_storage == Storage::kDeflated; }

  // Hands the lines to `each` in order, in windows of whole lines of at most `most` bytes (a
  // window holds one block at least: a block longer than that comes alone), with the points
  // before the window; a text batch is one window, as it lies. Stops when `each` returns false
  // and then gives false; false too when a block does not unpack.
  using Window = std::function<bool(std::string_view lines, size_t points_before)>;
  bool windows(size_t most, const Window& each) const;

 private:
  struct Block {
    std::string packed;
    size_t bytes = 0;   // unpacked
    size_t points = 0;  // lines
  };
  // Packs the lines waiting in m_body into a block once they fill one.
  void pack_when_full();

  Storage m_storage = Storage::kText;
  std::string m_body;
  size_t m_points = 0;
  std::vector<Block> m_blocks;
  uint64_t m_packed_bytes = 0;
  size_t m_packed_points = 0;
};

}  // namespace influx
