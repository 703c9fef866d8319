#pragma once

#include <expected>
#include <string>

#include "util/descriptor.h"

// Opening a file named by the configuration or the command line without letting it hold the
// pass: opened plainly, a FIFO waits for a writer as long as none comes.
namespace util {

enum class Readable {
  regular_files,              // a secret: only a file's own bytes
  regular_files_and_devices,  // also character devices such as /dev/null or /dev/stdin
};

struct OpenFailure {
  bool opening = false;  // the open itself failed; otherwise the kind of file was refused
  std::string reason;    // "no such file or directory", "is a directory", "not a regular file"
};

// A descriptor for reading `path`, opened without blocking and then set to block again; only
// kinds of file that `kinds` names are kept, every other one is closed and refused.
std::expected<Descriptor, OpenFailure> open_for_reading(const std::string& path, Readable kinds);

// "open PATH: REASON" when the open failed, "read PATH: REASON" when the kind of file was refused.
std::string failure_text(const std::string& path, const OpenFailure& failure);

// All of `fd` (opened for `path`), read in large blocks and given up past `limit` bytes or as
// soon as a stop signal came. Errors: "read PATH: larger than LIMIT bytes", "read PATH: stopped
// by SIGTERM", "read PATH: REASON".
std::expected<std::string, std::string> read_all(const Descriptor& fd, const std::string& path,
                                                 size_t limit);

}  // namespace util
