#pragma once

// A file descriptor this program opened, closed on every way out.
namespace util {

class Descriptor {
 public:
  // Takes `fd`, which may be negative (a failed open): then there is nothing to close.
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace util
