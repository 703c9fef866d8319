#include "vcenter/address.h"

#include <gtest/gtest.h>

#include "vcenter_entry.h"

namespace vcenter {
namespace {

TEST(ParseConnectionAddress, SplitsUserInformationFromTheServer) {
  struct Case {
    const char* what;
    config::VCenter vc;
    Address want;
  } cases[] = {
      {"default port",
       vcenter("vc.example", "admin", "pw"),
       {"https://vc.example/sdk", "admin", "pw"}},
      {"own port",
       vcenter("vc.example:8443", "admin", "pw"),
       {"https://vc.example:8443/sdk", "admin", "pw"}},
      {"empty port",
       vcenter("vc.example:", "admin", "pw"),
       {"https://vc.example/sdk", "admin", "pw"}},
      {"colon in user name moves the rest to the password",
       vcenter("vc.example", "dom:admin", "pw"),
       {"https://vc.example/sdk", "dom", "admin:pw"}},
      {"escapes in password are decoded",
       vcenter("vc.example", "admin", "p%41ss%2f%2F"),
       {"https://vc.example/sdk", "admin", "pAss//"}},
      {"at sign and backslash in user name",
       vcenter("vc.example", "dom\\adm@vsphere.local", "pw"),
       {"https://vc.example/sdk", "dom\\adm@vsphere.local", "pw"}},
      {"at sign in password",
       vcenter("vc.example", "admin", "p@ss"),
       {"https://vc.example/sdk", "admin", "p@ss"}},
      {"empty user and password still log in",
       vcenter("vc.example", "", ""),
       {"https://vc.example/sdk", "", ""}},
      {"empty host is left to the connection",
       vcenter("", "admin", "pw"),
       {"https:///sdk", "admin", "pw"}},
      {"IPv6 with port",
       vcenter("[fe80::1]:8443", "admin", "pw"),
       {"https://[fe80::1]:8443/sdk", "admin", "pw"}},
      {"IPv6 without port", vcenter("[::1]", "admin", "pw"), {"https://[::1]/sdk", "admin", "pw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::expected<Address, std::string> got = parse_connection_address(c.vc);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseConnectionAddress, RefusesWithoutShowingThePassword) {
  struct Case {
    const char* what;
    config::VCenter vc;
    std::string error;
  } cases[] = {
      {"port not a number", vcenter("vc.example:x1", "admin", "s3cret"),
       R"(parse "https://***@vc.example:x1/sdk": invalid port ":x1" after host)"},
      {"bad escape in password", vcenter("vc.example", "admin", "se%zzcret"),
       R"(parse "https://***@vc.example/sdk": invalid URL escape in password)"},
      {"escape cut short at the end of the password", vcenter("vc.example", "admin", "secret%4"),
       R"(parse "https://***@vc.example/sdk": invalid URL escape in password)"},
      {"bad escape in user name", vcenter("vc.example", "ad%g1", "secret"),
       R"(parse "https://***@vc.example/sdk": invalid URL escape in user name)"},
      // The authority ends at the "/", "?" or "#", so the password's head is read as a port.
      {"slash in password", vcenter("vc.example", "admin", "se/cret"),
       R"(parse "https://***@vc.example/sdk": invalid port after host)"},
      {"question mark in password", vcenter("vc.example", "admin", "se?cret"),
       R"(parse "https://***@vc.example/sdk": invalid port after host)"},
      {"hash in password", vcenter("vc.example", "admin", "se#cret"),
       R"(parse "https://***@vc.example/sdk": invalid port after host)"},
      // These split into a host that parses; nothing is sent to it.
      {"slash in password after digits", vcenter("vc.example", "admin", "12/cret"),
       R"(parse "https://***@vc.example/sdk": user name or password contains "/", "?" or "#")"},
      {"slash in user name", vcenter("vc.example", "dom/admin", "secret"),
       R"(parse "https://***@vc.example/sdk": user name or password contains "/", "?" or "#")"},
      {"hash in user name", vcenter("vc.example", "ad#min", "secret"),
       R"(parse "https://***@vc.example/sdk": user name or password contains "/", "?" or "#")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::expected<Address, std::string> got = parse_connection_address(c.vc);
    ASSERT_FALSE(got.has_value()) << got->url;
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(got.error().find(c.vc.Password), std::string::npos);
  }
}

// The split itself, before any refusal: where the broken addresses would have gone.
TEST(ParseAddress, BrokenUserInformationMovesTheHost) {
  struct Case {
    std::string address;
    Address want;
  } cases[] = {
      {"https://admin:12/cret@vc.example/sdk", {"https://admin:12/cret@vc.example/sdk", "", ""}},
      {"https://ad#min:pw@vc.example/sdk", {"https://ad", "", ""}},
      {"https://admin:pw@vc.example/sdk?x#y", {"https://vc.example/sdk", "admin", "pw"}},
      {"https://admin@vc.example/sdk", {"https://vc.example/sdk", "admin", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::expected<Address, std::string> got = parse_address(c.address);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseAddress, ErrorsShowNothingBeforeTheLastAt) {
  struct Case {
    std::string address;
    std::string error;
  } cases[] = {
      {"http://u:pw@h/sdk", R"(parse "***@h/sdk": missing "https://" scheme)"},
      {"https://h:44x/sdk", R"(parse "https://h:44x/sdk": invalid port ":44x" after host)"},
      // The port comes from text before the last "@", so it is not quoted.
      {"https://u:pw/x@h/sdk", R"(parse "https://***@h/sdk": invalid port after host)"},
      {"https://[::1]:4x/sdk", R"(parse "https://[::1]:4x/sdk": invalid port ":4x" after host)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::expected<Address, std::string> got = parse_address(c.address);
    ASSERT_FALSE(got.has_value()) << got->url;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(WithUserInfoMasked, HidesEverythingBeforeTheLastAt) {
  EXPECT_EQ(with_user_info_masked("https://u:p/w@h/sdk"), "https://***@h/sdk");
  EXPECT_EQ(with_user_info_masked("https://h/sdk"), "https://h/sdk");
  EXPECT_EQ(with_user_info_masked("vc@h"), "***@h");
}

}  // namespace
}  // namespace vcenter
