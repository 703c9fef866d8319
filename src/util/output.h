#pragma once

#include <string>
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

class StringOutput : public Output {
 public:
  void write(std::string_view text) override { m_text.append(text); }
  const std::string& text() const { return m_text; }
  void clear() { m_text.clear(); }

 private:
  std::string m_text;
};

}  // namespace util
