#pragma once

#include <expected>
#include <istream>
#include <memory>
#include <string>

#include "util/descriptor.h"

namespace app {

// A file opened for reading, as a stream that never throws. Only a regular file or a character
// device (/dev/null, /dev/stdin) is opened, without waiting: a FIFO, a socket or a directory is
// refused at once, so that none can hold the pass. A read error ends the input and is kept for
// the caller.
class InputFile {
 public:
  // The error reads "open PATH: no such file or directory", the system's text in lower case,
  // or "open PATH: not a regular file", "open PATH: is a directory".
  static std::expected<std::unique_ptr<InputFile>, std::string> open(const std::string& path);

  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  std::istream& stream() { return m_stream; }
  // "read PATH: input/output error" once a read has failed; empty until then.
  std::string read_error() const;

 private:
  class Buffer;
  InputFile(std::string path, util::Descriptor fd);

  std::string m_path;
  std::unique_ptr<Buffer> m_buffer;
  std::istream m_stream;
};

}  // namespace app
