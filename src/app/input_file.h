#pragma once

#include <expected>
#include <istream>
#include <memory>
#include <string>

namespace app {

// A file opened for reading, as a stream that never throws. A read error ends the input and is
// kept for the caller: a directory, for one, opens fine and fails on the first read.
class InputFile {
 public:
  // The error reads "open PATH: no such file or directory", the system's text in lower case.
  static std::expected<std::unique_ptr<InputFile>, std::string> open(const std::string& path);

  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  std::istream& stream() { return m_stream; }
  // "read PATH: is a directory" once a read has failed; empty until then.
  std::string read_error() const;

 private:
  class Buffer;
  InputFile(std::string path, int fd);

  std::string m_path;
  std::unique_ptr<Buffer> m_buffer;
  std::istream m_stream;
};

}  // namespace app
