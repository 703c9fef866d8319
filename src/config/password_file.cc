#include "config/password_file.h"

#include "util/descriptor.h"
#include "util/open_file.h"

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

  std::expected<std::string, std::string> text = util::read_all(*fd, path, kMaxPasswordFileBytes);
  if (!text) return text;
  drop_one_line_break(*text);
  return text;
}

}  // namespace config
