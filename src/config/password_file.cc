#include "config/password_file.h"

#include <unistd.h>

#include <cerrno>

#include "util/descriptor.h"
#include "util/open_file.h"
#include "util/system_error.h"

namespace config {
namespace {

void drop_one_line_break(std::string& text) {
  if (!text.ends_with('\n')) return;
  text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
}

}  // namespace

std::expected<std::string, std::string> read_password_file(const std::string& path) {
  std::expected<util::Descriptor, util::OpenFailure> fd =
      util::open_for_reading(path, util::Readable::regular_files);
  if (!fd) return std::unexpected(util::failure_text(path, fd.error()));

  std::string text;
  char block[4096];
  for (;;) {
    ssize_t n = ::read(fd->get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("read " + path + ": " + util::system_error_text(errno));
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

}  // namespace config
