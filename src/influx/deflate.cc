#include "influx/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace influx {
namespace {

constexpr int kRaw = -MAX_WBITS;
constexpr int kGzip = 16 + MAX_WBITS;

// zlib takes at most 4 GiB a call; lines are fed in pieces well below it.
constexpr size_t kPiece = size_t{1} << 30;

std::string pack(std::string_view text, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  // Lines pack to about a tenth: room for a quarter, grown when needed, so that no page is
  // touched that the packed bytes do not fill.
  std::string out;
  out.resize(text.size() / 4 + 1024);
  size_t written = 0;
  int code = Z_OK;
  do {
    const size_t piece = std::min(text.size(), kPiece);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(piece);
    text.remove_prefix(piece);
    const int flush = text.empty() ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (written == out.size()) out.resize(out.size() * 2);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
      stream.avail_out = static_cast<uInt>(std::min(out.size() - written, kPiece));
      const uInt before = stream.avail_out;
      code = deflate(&stream, flush);
      written += before - stream.avail_out;
    } while (stream.avail_in > 0 || (flush == Z_FINISH && code == Z_OK));
  } while (!text.empty());
  deflateEnd(&stream);
  out.resize(written);
  out.shrink_to_fit();
  return out;
}

}  // namespace

std::string deflate_raw(std::string_view text) { return pack(text, kRaw); }

std::string gzip(std::string_view text) { return pack(text, kGzip); }

bool inflate_raw(std::string_view packed, std::string& out) {
  z_stream stream{};
  if (inflateInit2(&stream, kRaw) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  char buffer[64 * 1024];
  int code = Z_OK;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    code = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (code == Z_OK);
  inflateEnd(&stream);
  return code == Z_STREAM_END;
}

}  // namespace influx
