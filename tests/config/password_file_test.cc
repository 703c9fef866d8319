#include "config/password_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/process.h"

namespace config {
namespace {

TEST(ReadPasswordFile, KeepsTheBytesWithoutOneTrailingLineBreak) {
  struct Case {
    std::string content;
    std::string password;
  };
  const Case cases[] = {
      {"s3cret", "s3cret"},
      {"s3cret\n", "s3cret"},
      {"s3cret\r\n", "s3cret"},
      {"s3cret\n\n", "s3cret\n"},
      {"s3cret\r", "s3cret\r"},
      {" p%41ss/?#@:\t\n", " p%41ss/?#@:\t"},
      {std::string("a\0b\n", 4), std::string("a\0b", 3)},
      {"\n", ""},
      {"", ""},
      {std::string(kMaxPasswordFileBytes, 'x'), std::string(kMaxPasswordFileBytes, 'x')},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.write("password", c.content);
    auto got = read_password_file(path);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.password);
  }
}

// The error names the file and why; it never shows what the file holds.
TEST(ReadPasswordFile, FailuresNameThePathNeverTheContent) {
  testsupport::TempDir dir;
  const std::string big = dir.write("big", "TopSecret" + std::string(kMaxPasswordFileBytes, 'x'));
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {dir.path() + "/missing", "open " + dir.path() + "/missing: no such file or directory"},
      {dir.path(), "read " + dir.path() + ": is a directory"},
      {fifo, "read " + fifo + ": not a regular file"},
      {"/dev/zero", "read /dev/zero: not a regular file"},
      {big, "read " + big + ": larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    auto got = read_password_file(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error);
  }
}

}  // namespace
}  // namespace config
