// The REST client and the tagging calls over canned answers: the session's requests, what each
// kind of bad answer fails with, and the attachment listing's shapes.
#include "vapi/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/fake_http.h"
#include "vapi/tagging.h"

namespace vapi {
namespace {

using testsupport::Canned;
using testsupport::FakeHttp;

constexpr const char* kBase = "https://vc.example:8443";

std::string header(const http::Request& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return "(none)";
}

TEST(RestClient, SessionHeaderOnEveryRequestAndOneLogout) {
  FakeHttp fake;
  fake.answers = {Canned(200, R"({"value":"s-1"})"), Canned(200, R"({"value":["c1","c:2"]})"),
                  Canned(200, "{}\n")};
  {
    Client client(kBase, fake.borrowed());
    ASSERT_TRUE(client.login("u@vsphere.local", "p:w"));
    auto ids = list_categories(client);
    ASSERT_TRUE(ids) << ids.error();
    EXPECT_EQ(*ids, (std::vector<std::string>{"c1", "c:2"}));
    EXPECT_TRUE(client.logout());
    EXPECT_TRUE(client.logout());  // once only, also at the end of its life
  }
  ASSERT_EQ(fake.requests.size(), 3u);
  const http::Request& login = fake.requests[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.url, std::string(kBase) + "/rest/com/vmware/cis/session");
  EXPECT_EQ(login.basic_user, "u@vsphere.local");
  EXPECT_EQ(login.basic_password, "p:w");
  EXPECT_TRUE(login.opens_session);
  EXPECT_EQ(header(login, "vmware-api-session-id"), "(none)");
  EXPECT_EQ(fake.requests[1].method, "GET");
  EXPECT_EQ(header(fake.requests[1], "vmware-api-session-id"), "s-1");
  EXPECT_TRUE(fake.requests[1].basic_user.empty());
  EXPECT_EQ(fake.requests[2].method, "DELETE");
  EXPECT_TRUE(fake.requests[2].ends_session);
  EXPECT_EQ(header(fake.requests[2], "vmware-api-session-id"), "s-1");
  EXPECT_EQ(fake.idle_closes, 1);
}

// Every way an answer can fail the call, and its text after the request's name.
TEST(RestClient, BadAnswersFailWithBoundedTexts) {
  struct Case {
    const char* name;
    Canned answer;
    std::string error;  // after `Get "https://vc.example:8443/rest/...": `
  };
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  const std::vector<Case> cases = {
      {"vAPI error",
       Canned(403, R"({"type":"com.vmware.vapi.std.errors.unauthorized","value":{"messages":[)"
                   R"({"default_message":"No read privilege.","id":"x"},)"
                   R"({"default_message":"Ask the admin."}]}})"),
       "HTTP status 403: com.vmware.vapi.std.errors.unauthorized: No read privilege. Ask the "
       "admin."},
      {"a proxy's page", Canned(502, "<html>Bad Gateway</html>"),
       "HTTP status 502: <html>Bad Gateway</html>"},
      {"no body", Canned(404, ""), "HTTP status 404"},
      {"a long page", Canned(500, std::string(70000, 'x')),
       "HTTP status 500: " + std::string(64 * 1024, 'x') + " [cut at 65536 bytes]"},
      {"not JSON", Canned(200, "{\"value\": [\"a\",}"),
       "the answer is not JSON at byte 16: [json.exception.parse_error.101] parse error at line 1, "
       "column 16: syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
       "literal"},
      {"nested too deep", Canned(200, deep), "the answer nests deeper than 32 levels"},
      {"too large", Canned(200, std::string(kMaxAnswerBytes + 1, ' '), 1 << 20),
       "the answer is larger than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp fake;
    fake.answers.push_back(c.answer);
    Client client(kBase, fake.borrowed());
    auto ids = list_categories(client);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error(),
              "Get \"https://vc.example:8443/rest/com/vmware/cis/tagging/category\": " + c.error);
  }
}

// An error body is read no further than its kept text: one without end cannot hold the pass
// until the transfer's bounds end it.
TEST(RestClient, StopsReadingAnErrorBodyPastItsKeptText) {
  FakeHttp fake;
  fake.answers.push_back(Canned(500, std::string(200000, 'x'), 4096, "Operation timed out"));
  Client client(kBase, fake.borrowed());
  auto ids = list_categories(client);
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error(),
            "Get \"https://vc.example:8443/rest/com/vmware/cis/tagging/category\": "
            "HTTP status 500: " +
                std::string(64 * 1024, 'x') + " [cut at 65536 bytes]");
  EXPECT_TRUE(fake.aborted);
}

TEST(Tagging, IdsInPathsAreEscapedAndNamesRead) {
  FakeHttp fake;
  fake.answers = {Canned(200, R"({"value":{"id":"t","name":"prod, \"eu\"","category_id":"c"}})"),
                  Canned(200, R"({"value":null})"), Canned(200, R"({"value":{"id":"x"}})")};
  Client client(kBase, fake.borrowed());
  auto name = tag_name(client, "urn:vmomi:InventoryServiceTag:1/2?a#b:GLOBAL");
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "prod, \"eu\"");
  auto tags = list_tags_for_category(client, "c 1");
  ASSERT_TRUE(tags) << tags.error();
  EXPECT_TRUE(tags->empty());  // null for none
  auto nameless = category_name(client, "c");
  ASSERT_FALSE(nameless);
  EXPECT_THAT(nameless.error(), ::testing::EndsWith("the answer holds no name"));
  ASSERT_EQ(fake.requests.size(), 3u);
  EXPECT_EQ(fake.requests[0].url, std::string(kBase) +
                                      "/rest/com/vmware/cis/tagging/tag/"
                                      "id:urn:vmomi:InventoryServiceTag:1%2F2%3Fa%23b:GLOBAL");
  EXPECT_EQ(fake.requests[1].url,
            std::string(kBase) +
                "/rest/com/vmware/cis/tagging/tag/id:c%201?~action=list-tags-for-category");
  EXPECT_EQ(fake.requests[1].method, "POST");
}

TEST(Tagging, AttachedObjectsOfAllTagsInOneRequest) {
  using Attachment = std::tuple<size_t, std::string, std::string>;
  struct Case {
    const char* name;
    std::string answer;
    std::vector<Attachment> attached;
    std::string error = {};
  };
  const std::vector<Case> cases = {
      {.name = "members in any order, null for none",
       .answer = R"({"value":[{"object_ids":[{"id":"vm-1","type":"VirtualMachine"}],)"
                 R"("tag_id":"t2"},{"tag_id":"t1","object_ids":[{"type":"HostSystem","id":)"
                 R"("host-9"},{"type":"VirtualMachine","id":"vm-1"}]},)"
                 R"({"tag_id":"t3","object_ids":null}]})",
       .attached = {{1, "VirtualMachine", "vm-1"},
                    {0, "HostSystem", "host-9"},
                    {0, "VirtualMachine", "vm-1"}}},
      {.name = "a tag not asked for",
       .answer = R"({"value":[{"tag_id":"t9","object_ids":[]}]})",
       .attached = {},
       .error = "the answer names a tag not asked for: t9"},
      {.name = "a long tag not asked for",
       .answer = R"({"value":[{"tag_id":")" + std::string(100000, 'x') + R"(","object_ids":[]}]})",
       .attached = {},
       .error = "the answer names a tag not asked for: " + std::string(64 * 1024, 'x') +
                " [cut at 65536 bytes]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp fake;
    fake.answers.push_back(Canned(200, c.answer, 7));  // in small pieces
    Client client(kBase, fake.borrowed());
    std::vector<Attachment> got;
    auto read = list_attached_objects_on_tags(
        client, {"t1", "t2", "t3"}, [&](size_t tag, std::string_view type, std::string_view id) {
          got.emplace_back(tag, std::string(type), std::string(id));
        });
    EXPECT_EQ(got, c.attached);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << read.error();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error);
    }
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].url, std::string(kBase) +
                                        "/rest/com/vmware/cis/tagging/tag-association"
                                        "?~action=list-attached-objects-on-tags");
    EXPECT_EQ(fake.requests[0].body, R"({"tag_ids":["t1","t2","t3"]})");
    EXPECT_EQ(header(fake.requests[0], "Content-Type"), "application/json");
  }
}

// Many names asked together: each answer to its tag, and of several failures the first in the
// order asked.
TEST(Tagging, TagNamesInTheOrderAsked) {
  FakeHttp fake;
  fake.answers = {Canned(200, R"({"value":{"name":"a"}})"),
                  Canned(200, R"({"value":{"name":"b"}})")};
  Client client(kBase, fake.borrowed());
  auto names = tag_names(client, {"t1", "t2"});
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(fake.requests.size(), 2u);
  EXPECT_EQ(fake.requests[1].method, "GET");
  EXPECT_EQ(fake.requests[1].url, std::string(kBase) + "/rest/com/vmware/cis/tagging/tag/id:t2");

  fake.answers = {Canned(200, R"({"value":{"name":"a"}})"), Canned(404, ""), Canned(500, "")};
  names = tag_names(client, {"t1", "t2", "t3"});
  ASSERT_FALSE(names);
  EXPECT_EQ(
      names.error(),
      "Get \"https://vc.example:8443/rest/com/vmware/cis/tagging/tag/id:t2\": HTTP status 404");

  // Every answer is held until the last one is in: all of them within the bound of one.
  const std::string padded = R"({"value":{"name":"a"}})" + std::string(kMaxAnswerBytes / 3, ' ');
  fake.answers = {Canned(200, padded), Canned(200, padded), Canned(200, padded)};
  names = tag_names(client, {"t1", "t2", "t3"});
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error(),
            "Get \"https://vc.example:8443/rest/com/vmware/cis/tagging/tag/id:t3\": the answers "
            "together are larger than 67108864 bytes");
}

TEST(Tagging, NoTagsNoRequest) {
  FakeHttp fake;
  Client client(kBase, fake.borrowed());
  EXPECT_TRUE(list_attached_objects_on_tags(client, {}, [](size_t, auto, auto) {}));
  EXPECT_TRUE(fake.requests.empty());
}

}  // namespace
}  // namespace vapi
