#pragma once

#include <string_view>

namespace util {

// Where text goes: a file descriptor in the program, a string in tests.
class Output {
 public:
  virtual ~Output() = default;
  // Writes the whole text in one piece.
  virtual void write(std::string_view text) = 0;
  // Whether some text could not be written in full (a reader gone, a full disk).
  virtual bool failed() const { return false; }
};

class FdOutput : public Output {
 public:
  explicit FdOutput(int fd) : m_fd(fd) {}
  void write(std::string_view text) override;
  bool failed() const override { return m_failed; }

 private:
  int m_fd;
  bool m_failed = false;
};

}  // namespace util
