#pragma once

#include <string_view>

namespace util {

// Where text goes: a file descriptor in the program, a string in tests.
class Output {
 public:
  virtual ~Output() = default;
  // Writes the whole text in one piece.
  virtual void write(std::string_view text) = 0;
};

class FdOutput : public Output {
 public:
  explicit FdOutput(int fd) : m_fd(fd) {}
  void write(std::string_view text) override;

 private:
  int m_fd;
};

}  // namespace util
