#include "inventory/retrieve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_vcenter.h"
#include "support/log_capture.h"

namespace inventory {
namespace {

using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

vim::Mor datastore(const std::string& id) { return {"Datastore", id}; }

// read_present over a type no step reads yet, as a new request would use it: a refusal that
// names an object gone since discovery costs that object only, and only once the search has
// found it gone.
TEST(PropertyReader, ReadPresentLeavesOutWhatTheSearchFindsGone) {
  struct Case {
    const char* what;
    std::vector<std::string> unlisted;  // gone: left out of every answer, the search's too
    std::string gone;                   // what the refusal of the first request names
    Lines requests;
    bool ok = true;
    Lines read = {};
    Lines vanished = {};
  } cases[] = {
      {.what = "one gone: the request goes again without it",
       .unlisted = {"ds-2"},
       .gone = "ds-2",
       .requests = {"RetrieveProperties Datastore[summary] Datastore:ds-1 Datastore:ds-2 "
                    "Datastore:ds-3",
                    "RetrieveProperties ManagedEntity[] Datastore:ds-1 Datastore:ds-2 "
                    "Datastore:ds-3",
                    "RetrieveProperties Datastore[summary] Datastore:ds-1 Datastore:ds-3"},
       .read = {"ds-1", "ds-3"},
       .vanished = {"ds-2"}},
      {.what = "all gone: nothing is left to ask for",
       .unlisted = {"ds-1", "ds-2", "ds-3"},
       .gone = "ds-3",
       .requests = {"RetrieveProperties Datastore[summary] Datastore:ds-1 Datastore:ds-2 "
                    "Datastore:ds-3",
                    "RetrieveProperties ManagedEntity[] Datastore:ds-1 Datastore:ds-2 "
                    "Datastore:ds-3"},
       .vanished = {"ds-1", "ds-2", "ds-3"}},
      {.what = "the named object is still there: the refusal stands",
       .unlisted = {},
       .gone = "ds-2",
       .requests = {"RetrieveProperties Datastore[summary] Datastore:ds-1 Datastore:ds-2 "
                    "Datastore:ds-3",
                    "RetrieveProperties ManagedEntity[] Datastore:ds-1 Datastore:ds-2 "
                    "Datastore:ds-3"},
       .ok = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FakeVCenter server;
    const std::vector<vim::Mor> refs = {datastore("ds-1"), datastore("ds-2"), datastore("ds-3")};
    for (const vim::Mor& ref : refs)
      server.set_property(ref, "summary", testsupport::leaf("val", ref.value));
    for (const std::string& id : c.unlisted) server.unlisted.insert("Datastore:" + id);
    server.failures.emplace_back(c.requests.front(), vim::Error{"deleted", datastore(c.gone)});
    vcenter::Session session = server.session();
    testsupport::LogCapture log;
    PropertyReader reader(session, log.ctx);

    Lines read;
    vim::Result<void> sent =
        reader.read_present({.type = "Datastore", .paths = {"summary"}, .objects = refs},
                            [&](vim::ObjectContent&& object) -> vim::Result<void> {
                              read.push_back(object.obj.value);
                              return {};
                            });

    EXPECT_EQ(sent.has_value(), c.ok);
    EXPECT_THAT(server.requests, ElementsAreArray(c.requests));
    EXPECT_EQ(read, c.read);
    Lines vanished_lines;
    MorSet vanished;
    for (const std::string& id : c.vanished) {
      vanished.insert(datastore(id));
      vanished_lines.push_back("@ Object vanished during the pass: Datastore:" + id);
    }
    EXPECT_EQ(reader.vanished(), vanished);
    EXPECT_EQ(log.err_lines(), vanished_lines);
  }
}

}  // namespace
}  // namespace inventory
