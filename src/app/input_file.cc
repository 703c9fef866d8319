#include "app/input_file.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <streambuf>
#include <utility>

#include "util/descriptor.h"
#include "util/open_file.h"
#include "util/system_error.h"

namespace app {

// Reads the descriptor in blocks; unlike the standard file buffer it reports a failed read as
// the end of the input instead of throwing.
class InputFile::Buffer : public std::streambuf {
 public:
  explicit Buffer(util::Descriptor fd) : m_fd(std::move(fd)) {}

  int error() const { return m_error; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_error != 0) return traits_type::eof();
    ssize_t n = 0;
    do {
      n = ::read(m_fd.get(), m_block.data(), m_block.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) m_error = errno;
      return traits_type::eof();
    }
    setg(m_block.data(), m_block.data(), m_block.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  util::Descriptor m_fd;
  int m_error = 0;
  std::array<char, 64 * 1024> m_block{};
};

std::expected<std::unique_ptr<InputFile>, std::string> InputFile::open(const std::string& path) {
  auto fd = util::open_for_reading(path, util::Readable::regular_files_and_devices);
  if (!fd) return std::unexpected("open " + path + ": " + fd.error().reason);
  return std::unique_ptr<InputFile>(new InputFile(path, std::move(*fd)));
}

InputFile::InputFile(std::string path, util::Descriptor fd)
    : m_path(std::move(path)),
      m_buffer(std::make_unique<Buffer>(std::move(fd))),
      m_stream(m_buffer.get()) {}

InputFile::~InputFile() = default;

std::string InputFile::read_error() const {
  if (m_buffer->error() == 0) return {};
  return "read " + m_path + ": " + util::system_error_text(m_buffer->error());
}

}  // namespace app
