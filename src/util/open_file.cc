#include "util/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/stop_signal.h"
#include "util/system_error.h"

namespace util {
namespace {

std::unexpected<OpenFailure> refused(bool opening, std::string reason) {
  return std::unexpected(OpenFailure{opening, std::move(reason)});
}

}  // namespace

std::expected<Descriptor, OpenFailure> open_for_reading(const std::string& path, Readable kinds) {
  Descriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const int fd = opened.get();
  if (fd < 0) return refused(true, system_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refused(false, system_error_text(errno));
  const bool device = S_ISCHR(info.st_mode) && kinds == Readable::regular_files_and_devices;
  if (S_ISDIR(info.st_mode)) return refused(false, system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode) && !device) return refused(false, "not a regular file");
  // A device is read as it answers, waiting where it waits.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refused(false, system_error_text(errno));
  }
  return opened;
}

std::string failure_text(const std::string& path, const OpenFailure& failure) {
  return (failure.opening ? "open " : "read ") + path + ": " + failure.reason;
}

std::expected<std::string, std::string> read_all(const Descriptor& fd, const std::string& path,
                                                 size_t limit) {
  // Large blocks: a file read a few bytes a call takes seconds a megabyte.
  constexpr size_t kBlock = 256 * 1024;
  std::string text;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    // Room for the last, empty read too, so that the text is never moved.
    text.reserve(std::min(static_cast<size_t>(info.st_size), limit) + std::min(kBlock, limit + 1));
  }
  for (;;) {
    if (int signal = stop_signal(); signal != 0) {
      return std::unexpected("read " + path + ": stopped by " + signal_name(signal));
    }
    const size_t had = text.size();
    // One byte past the limit is enough to tell a file that is too large.
    const size_t room = std::min(kBlock, limit + 1 - had);
    text.resize(had + room);
    ssize_t n = ::read(fd.get(), text.data() + had, room);
    text.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("read " + path + ": " + system_error_text(errno));
    if (n == 0) return text;
    if (text.size() > limit) {
      return std::unexpected("read " + path + ": larger than " + std::to_string(limit) + " bytes");
    }
  }
}

}  // namespace util
