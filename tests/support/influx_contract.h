#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/capture_server.h"

// A stand-in for the write APIs of InfluxDB 2 and 3, built from their documentation, for
// behaviours no packaged server shows:
// - InfluxDB 2 serves POST /api/v2/write?org=&bucket=&precision= with "Authorization: Token";
//   its errors are {"code": ..., "message": ...}: 401 for a missing or unknown token, 403 for a
//   token that may only read, 404 for an unknown organization or bucket, 413 for a body past
//   its limit, 422 for a partial write ("... dropped=N"), the other lines being stored.
// - InfluxDB 3 serves POST /api/v3/write_lp?db=&precision= ("Authorization: Bearer") and its
//   /api/v2/write ("Token"), answering both in its own form {"error": ..., "data": [...]}: a
//   partial write is a 400 listing at most 100 refused lines ({"original_line",
//   "line_number", "error_message"}); it takes at most 10 MiB a body ("10mb").
// Bodies sent with "Content-Encoding: gzip" are unpacked first; limits count unpacked bytes.
// A line whose measurement is "refused" stands for a line the server refuses (a field type
// conflict). Answers queued in `next` are given first, whatever the request.
namespace testsupport {

class InfluxContract {
 public:
  enum class Version { kInflux2, kInflux3 };
  struct Setup {
    Version version = Version::kInflux2;
    std::string org = "ops";
    std::string bucket = "vc";
    std::string database = "vc";
    std::string token = "tok-write";
    std::string read_only_token = "tok-read";
    uint64_t max_body = 10 * 1024 * 1024;  // InfluxDB 3's default; 2's is set here too
  };

  explicit InfluxContract(Setup setup) : m_setup(std::move(setup)) {}

  // Options for a CaptureServer that answers as this server does.
  CaptureOptions options();

  // Answers given to the next requests before any other, in order.
  void queue(Answer answer);
  // The lines stored so far, in order.
  std::vector<std::string> stored() const;
  // The largest body received, unpacked.
  uint64_t largest_body() const;

 private:
  Answer answer(const CapturedRequest& request);
  Answer refuse(int status, const std::string& message) const;
  Answer store(const std::string& body);

  Setup m_setup;
  mutable std::mutex m_mutex;
  std::deque<Answer> m_next;
  std::vector<std::string> m_stored;
  uint64_t m_largest = 0;
};

}  // namespace testsupport
