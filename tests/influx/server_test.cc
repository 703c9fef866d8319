// Writes to a real InfluxDB 1.x server and reads back what it stored.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "influx/client.h"
#include "influx/hostile_texts.h"
#include "influx/make_point.h"
#include "support/influx_server.h"

namespace influx {
namespace {

using influx_test::make_point;

using Stored = std::tuple<std::string, Tags, Fields, int64_t>;  // measurement, tags, fields, s

// Every stored point, with the empty tag values that GROUP BY * adds left out.
std::set<Stored> stored_points(const testsupport::InfluxServer& server, const std::string& db,
                               size_t* rows) {
  std::set<Stored> points;
  auto answer = server.query_json("SELECT * FROM /.*/ GROUP BY *", db);
  EXPECT_TRUE(answer) << answer.error();
  if (!answer) return points;
  *rows = 0;
  for (const auto& series : (*answer)["results"][0].value("series", nlohmann::json::array())) {
    Tags tags;
    const nlohmann::json series_tags = series.value("tags", nlohmann::json::object());
    for (const auto& [key, value] : series_tags.items()) {
      if (!value.get<std::string>().empty()) tags[key] = value.get<std::string>();
    }
    const auto& columns = series["columns"];
    for (const auto& row : series["values"]) {
      ++*rows;
      Fields fields;
      for (size_t i = 1; i < row.size(); ++i) {
        if (!row[i].is_null()) fields[columns[i].get<std::string>()] = row[i].get<int64_t>();
      }
      points.emplace(series["name"].get<std::string>(), tags, fields, row[0].get<int64_t>());
    }
  }
  return points;
}

TEST(InfluxServerWrite, HostileTextsReadBackAsSentOrAsDocumented) {
  auto server = testsupport::InfluxServer::start();
  ASSERT_TRUE(server) << server.error();
  ASSERT_TRUE((*server)->create_database("rt"));
  auto writer = make_client({.address = (*server)->address(), .database = "rt"});
  ASSERT_TRUE(writer) << writer.error();

  Batch batch;
  std::set<Stored> expected;
  const int64_t when = 1'700'000'000;
  auto add = [&](std::string measurement, Tags tags, Fields fields) {
    auto point = make_point(std::move(measurement), std::move(tags), std::move(fields),
                            when * 1'000'000'000 + 123);
    ASSERT_TRUE(point) << point.error();
    batch.add(*point);
  };
  const auto& texts = influx_test::hostile_texts();
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto& [text, in_key, in_measurement, back] = texts[i];
    std::string c = std::to_string(i);
    auto v = static_cast<int64_t>(i);
    add(text, {{"case", c}}, {{"v", v}});
    expected.emplace(back, Tags{{"case", c}}, Fields{{"v", v}}, when);
    add("tags", {{"case", c}, {"k", text}, {text, "v"}, {"empty", ""}}, {{"v", v}});
    expected.emplace("tags", Tags{{"case", c}, {"k", back}, {back, "v"}}, Fields{{"v", v}}, when);
    add("fields", {{"case", c}}, {{text, v}});
    expected.emplace("fields", Tags{{"case", c}}, Fields{{back, v}}, when);
  }
  auto written = (*writer)->write(batch);
  ASSERT_TRUE(written) << written.error().front();

  size_t rows = 0;
  EXPECT_EQ(stored_points(**server, "rt", &rows), expected);
  EXPECT_EQ(rows, batch.size());  // nothing split into extra points, nothing merged
}

TEST(InfluxServerWrite, SendsCredentialsOnlyWhenGiven) {
  auto server = testsupport::InfluxServer::start({.auth = true});
  ASSERT_TRUE(server) << server.error();
  const auto& admin = (*server)->options();
  ASSERT_TRUE((*server)->create_database("auth"));
  std::string in_address = "http://" + admin.admin_user + ":" + admin.admin_password +
                           "@127.0.0.1:" + std::to_string((*server)->port());

  struct Case {
    std::string address;
    std::string user;
    std::string password;
    std::string error;  // empty: written
  };
  const Case cases[] = {
      {(*server)->address(), admin.admin_user, admin.admin_password, ""},
      {in_address, "", "", ""},
      {(*server)->address(), admin.admin_user, "wrong", "{\"error\":\"authorization failed\"}\n"},
      {(*server)->address(), "", "",
       "{\"error\":\"unable to parse authentication credentials\"}\n"},
  };
  int64_t second = 1;
  for (const auto& c : cases) {
    auto writer = make_client(
        {.address = c.address, .database = "auth", .username = c.user, .password = c.password});
    ASSERT_TRUE(writer) << writer.error();
    Batch batch;
    batch.add(Point{"m", {}, {{"f", second}}, second * 1'000'000'000});
    auto written = (*writer)->write(batch);
    if (c.error.empty()) {
      EXPECT_TRUE(written) << c.user << ": " << written.error().front();
    } else {
      ASSERT_FALSE(written) << c.user;
      EXPECT_EQ(written.error().front(), c.error);
    }
    ++second;
  }
  size_t rows = 0;
  EXPECT_EQ(stored_points(**server, "auth", &rows),
            (std::set<Stored>{{"m", {}, {{"f", 1}}, 1}, {"m", {}, {{"f", 2}}, 2}}));
}

}  // namespace
}  // namespace influx

namespace influx {
namespace {

// Compressed, from a batch held packed and in several parts: influxd stores every point.
TEST(InfluxServerWrite, CompressedWritesStoreEveryPoint) {
  auto server = testsupport::InfluxServer::start();
  ASSERT_TRUE(server) << server.error();
  ASSERT_TRUE((*server)->create_database("gz"));
  auto writer = make_client({.address = (*server)->address(),
                             .database = "gz",
                             .max_body_size = 200'000,
                             .compress = true});
  ASSERT_TRUE(writer) << writer.error();
  Batch batch = (*writer)->new_batch();
  for (int i = 0; i < 20'000; ++i) {
    batch.add(
        Point{"m", {{"name", "vm-" + std::to_string(i)}}, {{"f", i}}, 1'700'000'000'000'000'000});
  }
  auto written = (*writer)->write(batch);
  ASSERT_TRUE(written) << written.error().front();
  auto counted = (*server)->query_json("SELECT count(f), sum(f) FROM m", "gz");
  ASSERT_TRUE(counted) << counted.error();
  const auto& row = (*counted)["results"][0]["series"][0]["values"][0];
  EXPECT_EQ(row[1], 20'000);
  EXPECT_EQ(row[2], int64_t{20'000} * 19'999 / 2);
}

}  // namespace
}  // namespace influx
