#include "util/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/descriptor.h"
#include "util/system_error.h"

namespace util {
namespace {

void drop_one_line_break(std::string& text) {
  if (!text.ends_with('\n')) return;
  text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
}

}  // namespace

std::expected<std::string, std::string> read_password_file(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected("open " + path + ": " + system_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected("read " + path + ": " + system_error_text(errno));
  }
  if (S_ISDIR(info.st_mode))
    return std::unexpected("read " + path + ": " + system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected("read " + path + ": not a regular file");

  std::string text;
  char block[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("read " + path + ": " + system_error_text(errno));
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kMaxPasswordFileBytes) {
      return std::unexpected("read " + path + ": larger than " +
                             std::to_string(kMaxPasswordFileBytes) + " bytes");
    }
    text.append(block, static_cast<size_t>(n));
  }
  drop_one_line_break(text);
  return text;
}

}  // namespace util
