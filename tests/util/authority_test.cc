#include "util/authority.h"

#include <gtest/gtest.h>

#include <string_view>

namespace util {
namespace {

// The splits both address parsers build on; what each then accepts is tested with it.
TEST(Authority, SplitsUserInformationHostAndPort) {
  struct Case {
    std::string_view authority;
    std::string_view user = {};
    std::string_view password = {};
    bool has_user_info = false;
    std::string_view host = {};
    std::string_view port = {};
    bool has_port = false;
    bool unclosed_bracket = false;
  } cases[] = {
      {.authority = "vc.example", .host = "vc.example"},
      {.authority = "vc.example:8443", .host = "vc.example", .port = "8443", .has_port = true},
      {.authority = "vc.example:", .host = "vc.example", .has_port = true},
      {.authority = "u:p:q@a@h:1",
       .user = "u",
       .password = "p:q@a",
       .has_user_info = true,
       .host = "h",
       .port = "1",
       .has_port = true},
      {.authority = "u@h", .user = "u", .has_user_info = true, .host = "h"},
      {.authority = "[::1]", .host = "[::1]"},
      {.authority = "[::1]:443", .host = "[::1]", .port = "443", .has_port = true},
      {.authority = "[::1]x", .host = "[::1]x"},
      {.authority = "[::1", .host = "[:", .port = "1", .has_port = true, .unclosed_bracket = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authority);
    Authority got = split_authority(c.authority);
    EXPECT_EQ(got.has_user_info, c.has_user_info);
    EXPECT_EQ(got.user, c.user);
    EXPECT_EQ(got.password, c.password);
    EXPECT_EQ(got.host, c.host);
    EXPECT_EQ(got.has_port, c.has_port);
    EXPECT_EQ(got.port, c.port);
    EXPECT_EQ(got.unclosed_bracket, c.unclosed_bracket);
    EXPECT_EQ(got.host_port, c.authority.substr(c.authority.rfind('@') + 1));
  }
}

TEST(Authority, UrlWithoutUserInfo) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://vc/sdk", "https://vc/sdk"},
      {"https://u:p@ss@vc:443/sdk", "https://vc:443/sdk"},
      {"https://vc/sdk?x=a@b", "https://vc/sdk?x=a@b"},
      {"vc@host", "host"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_user_info(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace util
