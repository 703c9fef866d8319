#pragma once

#include <string>
#include <string_view>

// zlib's deflate at its fastest level: InfluxDB and proxies unpack any level alike, and the
// batch is packed while it is built, on the pass's own time.
namespace influx {

// `text` as a raw deflate stream (no header), for holding lines packed.
std::string deflate_raw(std::string_view text);

// Appends what a deflate_raw() stream unpacks to; false when `packed` is no such stream.
bool inflate_raw(std::string_view packed, std::string& out);

// `text` as one gzip member, for a body sent with "Content-Encoding: gzip".
std::string gzip(std::string_view text);

}  // namespace influx
