/*
 * Checks the two lookups on parsed data, a dotted path through nested nodes and a property by
 * name, comparing addresses to show that they return the stored element and not a copy.
 */
#include "vim/types.h"

#include <gtest/gtest.h>

namespace vim {
namespace {

Node node(std::string name, std::string text, std::vector<Node> children = {}) {
  Node n;
  n.name = std::move(name);
  n.text = std::move(text);
  n.children = std::move(children);
  return n;
}

TEST(Node, PathFollowsFirstMatchingChildren) {
  Node root =
      node("val", "",
           {node("runtime", ""), node("config", "", {node("name", "web01"), node("name", "2nd")})});
  struct Case {
    const char* path;
    const Node* expected;
  } cases[] = {
      {"", &root},
      {"config", &root.children[1]},
      {"config.name", &root.children[1].children[0]},
      {"config.missing", nullptr},
      {"runtime.name", nullptr},
      {"config..name", nullptr},
      {"conf", nullptr},
  };
  // With two children called name, the first one wins.
  for (const Case& c : cases) EXPECT_EQ(root.path(c.path), c.expected) << c.path;
}

TEST(ObjectContent, PropFindsByName) {
  ObjectContent o;
  o.propSet = {{"name", node("val", "a")}, {"summary", node("val", "")}};
  ASSERT_NE(o.prop("name"), nullptr);
  EXPECT_EQ(o.prop("name")->val.text, "a");
  EXPECT_EQ(o.prop("summary"), &o.propSet[1]);
  // Names must match in full; a prefix finds nothing and gives null.
  EXPECT_EQ(o.prop("nam"), nullptr);
}

}  // namespace
}  // namespace vim
