#include "influx/address.h"

#include <gtest/gtest.h>

namespace influx {
namespace {

TEST(WithPasswordMasked, MasksOnlyThePasswordOfTheAuthority) {
  EXPECT_EQ(with_password_masked("http://u:p@ss@h:8086/x?a=b@c"), "http://u:xxxxx@h:8086/x?a=b@c");
  EXPECT_EQ(with_password_masked("http://u@h"), "http://u@h");
  EXPECT_EQ(with_password_masked("//u:p@h"), "//u:xxxxx@h");
  EXPECT_EQ(with_password_masked("h/x://u:p@h"), "h/x://u:p@h");
}

}  // namespace
}  // namespace influx
