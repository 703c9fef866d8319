#include "inventory/labels.h"

#include <gtest/gtest.h>

namespace inventory {
namespace {

// Every object with the same tag holds one copy of it, and pairs whose texts join alike stay
// apart.
TEST(SharedTags, OneCopyOfEachDistinctPair) {
  SharedTags tags;
  const Tag cluster = tags.get("cluster", "Prod");
  EXPECT_EQ(tags.get("cluster", std::string("Prod")).get(), cluster.get());
  struct Case {
    const char* key;
    const char* value;
  };
  const Case distinct[] = {{"cluster", "Prod2"},
                           {"esx", "Prod"},
                           {"clusterP", "rod"},
                           {"cluster", ""},
                           {"", "clusterProd"}};
  for (const Case& c : distinct) {
    const Tag tag = tags.get(c.key, c.value);
    EXPECT_NE(tag.get(), cluster.get()) << c.key << "=" << c.value;
    EXPECT_EQ(tag->key, c.key);
    EXPECT_EQ(tag->value, c.value);
    EXPECT_EQ(tags.get(c.key, c.value).get(), tag.get()) << c.key << "=" << c.value;
  }
  EXPECT_EQ(cluster->key, "cluster");
  EXPECT_EQ(cluster->value, "Prod");
}

TEST(SetTag, ReplacesTheTagOfTheSameKeyInPlace) {
  SharedTags tags;
  Labels labels;
  set_tag(labels, tags.get("cluster", "A"));
  set_tag(labels, tags.get("esx", "h1"));
  set_tag(labels, tags.get("cluster", "B"));
  ASSERT_EQ(labels.tags.size(), 2u);
  EXPECT_EQ(labels.tags[0]->key, "cluster");
  EXPECT_EQ(labels.tags[0]->value, "B");
  EXPECT_EQ(labels.tags[1]->value, "h1");
}

}  // namespace
}  // namespace inventory
