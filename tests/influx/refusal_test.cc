#include "influx/refusal.h"

#include <gtest/gtest.h>

namespace influx {
namespace {

// The answers the contract fake does not give: odd shapes of 2's and 3's bodies, and 1.x's
// bodies, which stay as they came.
TEST(DescribeRefusal, ReadsEachShapeOrFallsBackToTheText) {
  struct Case {
    Api api;
    long status;
    std::string body;
    std::string error;
  };
  const std::string many_digits = "dropped=12345678901234567890";
  const Case cases[] = {
      {Api::kV1, 400, R"({"error":"partial write: dropped=1"})",
       R"({"error":"partial write: dropped=1"})"},
      {Api::kV1, 503, " \n", "InfluxDB answered status 503 without a body"},
      // One refused line as an object, not a list.
      {Api::kV3, 400,
       R"({"error":"parsing failed","data":{"original_line":"x","line_number":3,"error_message":"no fields"}})",
       "1 of 5 points not written (InfluxDB answered status 400: parsing failed: line 3: no "
       "fields)"},
      // An empty list names nothing refused: the whole part was.
      {Api::kV3, 400, R"({"error":"bad request","data":[]})",
       "InfluxDB answered status 400: bad request"},
      {Api::kV2, 422,
       R"({"code":"unprocessable entity","message":"partial write )" + many_digits + R"("})",
       "some of 5 points not written (InfluxDB answered status 422: partial write " + many_digits +
           ")"},
      // More lost than the part held: all of it, no more.
      {Api::kV2, 422, R"({"message":"partial write: dropped=9"})",
       "5 of 5 points not written (InfluxDB answered status 422: partial write: dropped=9)"},
      {Api::kV3, 400,
       R"({"error":"partial write","data":[{"line_number":1,"error_message":"no fields"},{},{},{},{},{},{}]})",
       "5 of 5 points not written (InfluxDB answered status 400: partial write: line 1: no "
       "fields)"},
      // Only a code: it is all there is to say.
      {Api::kV2, 500, R"({"code":"internal error"})",
       "InfluxDB answered status 500: internal error"},
      {Api::kV2, 502, "<html>Bad Gateway</html>",
       "InfluxDB answered status 502: <html>Bad Gateway</html>"},
      {Api::kV2, 500, R"({"message": 5})", R"(InfluxDB answered status 500: {"message": 5})"},
      {Api::kV3, 401, "",
       "InfluxDB did not accept the token (InfluxDB answered status 401): "
       "check Token, or the PasswordFile that holds it"},
  };
  const WriterOptions target{.database = "vc", .org = "ops", .bucket = "vc"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    WriterOptions options = target;
    options.api = c.api;
    util::CappedText body(c.api == Api::kV1 ? util::kServerTextLimit : kLongestAnswer);
    body.append(c.body);
    EXPECT_EQ(describe_refusal(options, c.status, body, 5), c.error);
  }
}

// A body past what is kept is no JSON any more: it is shown, bounded as every server text.
TEST(DescribeRefusal, ShowsABodyTooLongToReadBounded) {
  util::CappedText body(kLongestAnswer);
  body.append(R"({"error":")" + std::string(2 * kLongestAnswer, 'x'));
  const std::string error = describe_refusal({.api = Api::kV3, .database = "vc"}, 400, body, 5);
  EXPECT_TRUE(error.starts_with("InfluxDB answered status 400: {\"error\":\"xxx"))
      << error.substr(0, 80);
  EXPECT_LE(error.size(), util::kServerTextLimit + 100);
}

}  // namespace
}  // namespace influx
