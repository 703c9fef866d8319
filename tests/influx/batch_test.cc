#include "influx/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "influx/hostile_texts.h"
#include "influx/make_point.h"
#include "influx/point.h"

namespace influx {
namespace {

using influx_test::make_point;

std::string line_of(const Point& point) {
  Batch batch;
  batch.add(point);
  return batch.body();
}

TEST(LineProtocol, EscapesHostileTextsInEveryPosition) {
  for (const auto& hostile : influx_test::hostile_texts()) {
    const std::string& t = hostile.text;
    SCOPED_TRACE(t);
    EXPECT_EQ(line_of(Point{t, {}, {{"f", 1}}, 0}), hostile.in_measurement + " f=1i 0\n");
    EXPECT_EQ(line_of(Point{"m", {{"k", t}}, {{"f", 1}}, 0}),
              "m,k=" + hostile.in_key + " f=1i 0\n");
    EXPECT_EQ(line_of(Point{"m", {{t, "v"}}, {{"f", 1}}, 0}),
              "m," + hostile.in_key + "=v f=1i 0\n");
    EXPECT_EQ(line_of(Point{"m", {}, {{t, 1}}, 0}), "m " + hostile.in_key + "=1i 0\n");
  }
}

TEST(LineProtocol, WritesSortedTagsAndFieldsAndLeavesOutEmptyTags) {
  Point point{"vm",
              {{"name", "web01"}, {"cluster", ""}, {"host", "vc01"}, {"", "orphan"}, {"esx", "e1"}},
              {{"mem", -1}, {"cpu", 20}, {"big", std::numeric_limits<int64_t>::max()}},
              1'700'000'000'999'999'999};
  EXPECT_EQ(line_of(point),
            "vm,esx=e1,host=vc01,name=web01 big=9223372036854775807i,cpu=20i,mem=-1i "
            "1700000000\n");
}

TEST(LineProtocol, TruncatesTheTimeToWholeSeconds) {
  struct Case {
    int64_t time_ns;
    std::string stamp;
  };
  const Case cases[] = {
      {1'999'999'999, "1"},
      {-1'500'000'000, "-1"},  // toward zero, as integer division does
      {0, "0"},
      {1'700'000'000'999'999'999, "1700000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_of(Point{"m", {}, {{"f", 1}}, c.time_ns}), "m f=1i " + c.stamp + "\n")
        << c.time_ns;
  }
}

TEST(LineProtocol, KeepsPointsInOrderOneLineEach) {
  Batch batch;
  batch.add(Point{"a", {}, {{"f", 1}}, 1'000'000'000});
  batch.add(Point{"b", {{"t", "x\ny"}}, {{"g", 2}}, 2'000'000'000});
  EXPECT_EQ(batch.body(), "a f=1i 1\nb,t=x\\ y g=2i 2\n");
  EXPECT_EQ(batch.size(), 2u);
}

// A reservation is a hint: one the allocator cannot meet neither throws nor changes the body.
TEST(LineProtocol, ReservingRoomChangesNothingWritten) {
  for (size_t bytes : {size_t{0}, size_t{1} << 20, std::numeric_limits<size_t>::max()}) {
    SCOPED_TRACE(bytes);
    Batch batch;
    batch.add(Point{"a", {}, {{"f", 1}}, 1'000'000'000});
    batch.reserve(bytes);
    batch.add(Point{"b", {}, {{"g", 2}}, 2'000'000'000});
    EXPECT_EQ(batch.body(), "a f=1i 1\nb g=2i 2\n");
    EXPECT_EQ(batch.size(), 2u);
  }
}

TEST(MakePoint, RefusesPointsTheServerCannotStore) {
  struct Case {
    std::string measurement;
    Fields fields;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"m", {}, "point without fields is unsupported"},
      {"m", {{"", 1}, {"b", 2}}, "all fields must have non-empty names"},
      {"", {{"", 1}}, "all fields must have non-empty names"},
      {"", {}, "point without fields is unsupported"},
      {"", {{"f", 1}}, "point without a measurement is unsupported"},
      {"m", {{"f", 1}}, ""},
  };
  for (const auto& c : cases) {
    auto point = make_point(c.measurement, {{"host", "h"}}, c.fields, 5);
    if (c.error.empty()) {
      ASSERT_TRUE(point) << point.error();
      EXPECT_EQ(point->measurement, c.measurement);
      EXPECT_EQ(point->tags, (Tags{{"host", "h"}}));
      EXPECT_EQ(point->fields, c.fields);
      EXPECT_EQ(point->time_ns, 5);
    } else {
      ASSERT_FALSE(point) << c.measurement;
      EXPECT_EQ(point.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace influx

namespace influx {
namespace {

// A deflated batch gives back exactly the lines a text batch holds, in windows of whole lines
// within the bound asked for, each knowing the points before it.
TEST(DeflatedBatch, UnpacksToTheLinesOfATextBatchInWindowsOfWholeLines) {
  for (int count : {0, 3, 20'000}) {
    SCOPED_TRACE(count);
    Batch text;
    Batch packed(Batch::Storage::kDeflated);
    for (int i = 0; i < count; ++i) {
      const Point point{
          "net",
          {{"instance", "vmnic" + std::to_string(i % 4)}, {"name", "vm-" + std::to_string(i)}},
          {{"rx", i}},
          int64_t{i} * 1'000'000'000};
      text.add(point);
      packed.add(point);
    }
    EXPECT_EQ(packed.size(), text.size());
    EXPECT_EQ(packed.bytes(), text.body().size());
    const size_t most = 600 * 1024;
    std::string joined;
    size_t windows = 0;
    EXPECT_TRUE(packed.windows(most, [&](std::string_view lines, size_t before) {
      EXPECT_EQ(before, static_cast<size_t>(std::ranges::count(joined, '\n')));
      EXPECT_LE(lines.size(), most);
      EXPECT_TRUE(lines.empty() || lines.ends_with('\n'));
      joined += lines;
      ++windows;
      return true;
    }));
    EXPECT_TRUE(joined == text.body());
    if (count == 20'000) {
      EXPECT_GT(windows, 1u);
    }
  }
}

}  // namespace
}  // namespace influx
