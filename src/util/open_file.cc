#include "util/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/system_error.h"

namespace util {
namespace {

std::expected<int, OpenFailure> refused(int fd, bool opening, std::string reason) {
  if (fd >= 0) ::close(fd);
  return std::unexpected(OpenFailure{opening, std::move(reason)});
}

}  // namespace

std::expected<int, OpenFailure> open_for_reading(const std::string& path, Readable kinds) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return refused(fd, true, system_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refused(fd, false, system_error_text(errno));
  const bool device = S_ISCHR(info.st_mode) && kinds == Readable::regular_files_and_devices;
  if (S_ISDIR(info.st_mode)) return refused(fd, false, system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode) && !device) return refused(fd, false, "not a regular file");
  // A device is read as it answers, waiting where it waits.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refused(fd, false, system_error_text(errno));
  }
  return fd;
}

}  // namespace util
