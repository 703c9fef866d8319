#include "util/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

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

}  // namespace util
