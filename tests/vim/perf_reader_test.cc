#include <expat.h>
#include <gtest/gtest.h>

#include "support/wire_files.h"
#include "vim/date_time.h"
#include "vim/perf_answer_reader.h"

namespace vim {
namespace {

using testsupport::wire_file;

constexpr std::string_view kUrl = "https://vc.example/sdk";

struct Decoded {
  std::vector<PerfEntityMetric> entities;
  std::string outcome;  // "ok" or the error text
  bool fell_back = false;
};

// Feeds `body` in pieces of `piece` bytes, as an exchange does.
Decoded feed(AnswerDecoder& decoder, std::string_view body, long status, size_t piece) {
  Decoded out;
  decoder.set_status(status);
  for (size_t at = 0; at < body.size(); at += piece) {
    if (!decoder.feed(body.substr(at, piece))) break;
  }
  Result<void> r = decoder.finish();
  out.outcome = r ? "ok" : r.error().text;
  return out;
}

Decoded with_dedicated_reader(std::string_view body, long status, size_t piece) {
  std::vector<PerfEntityMetric> entities;
  PerfSink sink = [&](const PerfEntityMetric& m) { entities.push_back(m); };
  PerfAnswerReader reader(kUrl, sink);
  Decoded out = feed(reader, body, status, piece);
  out.entities = std::move(entities);
  out.fell_back = reader.fell_back();
  return out;
}

Decoded with_expat(std::string_view body, long status, size_t piece) {
  std::vector<PerfEntityMetric> entities;
  PerfSink sink = [&](const PerfEntityMetric& m) { entities.push_back(m); };
  PerfHandler handler(sink);
  AnswerReader reader(kUrl, "QueryPerfResponse", handler);
  Decoded out = feed(reader, body, status, piece);
  out.entities = std::move(entities);
  return out;
}

void expect_same(const Decoded& got, const Decoded& want, const std::string& what) {
  EXPECT_EQ(got.outcome, want.outcome) << what;
  ASSERT_EQ(got.entities.size(), want.entities.size()) << what;
  for (size_t i = 0; i < got.entities.size(); ++i) {
    const PerfEntityMetric& g = got.entities[i];
    const PerfEntityMetric& w = want.entities[i];
    EXPECT_EQ(g.entity, w.entity) << what << " entity " << i;
    EXPECT_EQ(g.sampleTimes, w.sampleTimes) << what << " entity " << i;
    ASSERT_EQ(g.value.size(), w.value.size()) << what << " entity " << i;
    for (size_t s = 0; s < g.value.size(); ++s) {
      EXPECT_EQ(g.value[s].id.counterId, w.value[s].id.counterId) << what << " " << i << "/" << s;
      EXPECT_EQ(g.value[s].id.instance, w.value[s].id.instance) << what << " " << i << "/" << s;
      EXPECT_EQ(g.value[s].value, w.value[s].value) << what << " " << i << "/" << s;
    }
  }
}

// An answer of three entities in the form vCenter writes. `early` goes before the envelope,
// `late` into the second entity, after its sampleInfo.
std::string answer(std::string_view early = "", std::string_view late = "") {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + std::string(early) +
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n<soapenv:Body>"
      "<QueryPerfResponse xmlns=\"urn:vim25\">\n";
  for (int i = 1; i <= 3; ++i) {
    body += "<returnval xsi:type=\"PerfEntityMetric\"><entity type=\"VirtualMachine\">vm-" +
            std::to_string(i) +
            "</entity><sampleInfo><timestamp>2026-12-20T20:46:20Z</timestamp><interval>20"
            "</interval></sampleInfo>" +
            std::string(i == 2 ? late : "") +
            "<value xsi:type=\"PerfMetricIntSeries\"><id><counterId>2</counterId><instance>"
            "a&amp;b&#233;</instance></id><value>1</value><value>-2</value></value>"
            "<value><id><counterId>6</counterId><instance/></id><value>3</value></value>"
            "</returnval>\n";
  }
  return body + "</QueryPerfResponse></soapenv:Body></soapenv:Envelope>\n";
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class PerfReader : public testing::TestWithParam<size_t> {};
INSTANTIATE_TEST_SUITE_P(Pieces, PerfReader, testing::Values(1, 7, 4096, 65536));

// The shape vCenter writes is read without expat, with the same result.
TEST_P(PerfReader, ReadsTheUsualAnswerItself) {
  for (const std::string& body : {answer(), wire_file("21-QueryPerf-instance-star.res.xml")}) {
    Decoded got = with_dedicated_reader(body, 200, GetParam());
    EXPECT_FALSE(got.fell_back);
    expect_same(got, with_expat(body, 200, GetParam()), body.substr(0, 60));
    EXPECT_EQ(got.outcome, "ok");
  }
  Decoded got = with_dedicated_reader(answer(), 200, GetParam());
  ASSERT_EQ(got.entities.size(), 3u);
  EXPECT_EQ(got.entities[2].entity, (Mor{"VirtualMachine", "vm-3"}));
  EXPECT_EQ(got.entities[2].value[0].id.instance, "a&b\xc3\xa9");
  EXPECT_EQ(got.entities[2].value[0].value, (std::vector<int64_t>{1, -2}));
  EXPECT_EQ(got.entities[2].value[1].id.counterId, 6);
}

// The sample times of each entity, however its sampleInfo is written: the usual form read
// without expat, any other by expat with the same times; a timestamp that is no xsd:dateTime
// gives an unknown time rather than failing the answer.
TEST_P(PerfReader, ReadsTheSampleTimes) {
  const std::string usual =
      "<sampleInfo><timestamp>2026-12-20T20:46:20Z</timestamp><interval>20</interval>"
      "</sampleInfo>";
  auto at = [](std::string_view text) { return *parse_date_time(text); };
  const Time t0 = at("2026-12-20T20:46:20Z");
  struct Case {
    const char* what;
    std::string sample_info;  // in place of the second entity's usual one
    std::vector<Time> times;
    bool fell_back = false;
  } cases[] = {
      {"two samples", usual + replaced(usual, "46:20", "46:40"), {t0, at("2026-12-20T20:46:40Z")}},
      {"a fraction and a time zone",
       "<sampleInfo><timestamp>2026-12-20T21:46:20.999+01:00</timestamp><interval>20</interval>"
       "</sampleInfo>",
       {t0}},
      {"none", "", {}},
      {"not a time", replaced(usual, "2026-12-20T20:46:20Z", "yesterday"), {kUnknownTime}, true},
      {"a day that does not exist", replaced(usual, "2026-12-20", "2026-02-30"), {kUnknownTime}},
      {"blanks around the time",
       replaced(usual, "2026-12-20T20:46:20Z", " 2026-12-20T20:46:20Z\n"),
       {t0},
       true},
      {"blanks between its elements",
       replaced(usual, "</timestamp>", "</timestamp>\n"),
       {t0},
       true},
      {"no timestamp", "<sampleInfo><interval>20</interval></sampleInfo>", {kUnknownTime}, true},
      {"empty", "<sampleInfo/>", {kUnknownTime}, true},
  };
  for (const Case& c : cases) {
    std::string body = replaced(answer(), "vm-2</entity>" + usual, "vm-2</entity>" + c.sample_info);
    Decoded got = with_dedicated_reader(body, 200, GetParam());
    EXPECT_EQ(got.fell_back, c.fell_back) << c.what;
    EXPECT_EQ(got.outcome, "ok") << c.what;
    expect_same(got, with_expat(body, 200, GetParam()), c.what);
    ASSERT_EQ(got.entities.size(), 3u) << c.what;
    EXPECT_EQ(got.entities[0].sampleTimes, std::vector<Time>{t0}) << c.what;
    EXPECT_EQ(got.entities[1].sampleTimes, c.times) << c.what;
  }
}

// Every construct the dedicated reader does not take, before the first entity and in the
// middle of the answer: expat reads on, with its results and its error texts.
TEST_P(PerfReader, LeavesWhatItDoesNotTakeToExpat) {
  std::string deep(200 * 3, ' ');
  for (size_t i = 0; i < deep.size(); i += 3) deep.replace(i, 3, "<a>");
  std::string long_instance(answer_shape::kMaxUnit + 10, 'i');
  struct Case {
    const char* what;
    std::string body;
    long status = 200;
    std::string outcome = "ok";
  } cases[] = {
      {.what = "comment before the envelope", .body = answer("<!-- c -->")},
      {.what = "comment in an entity", .body = answer("", "<!-- c -->")},
      {.what = "CDATA",
       .body = answer("",
                      "<value><id><counterId>7</counterId></id><value><![CDATA[5]]></value>"
                      "</value>")},
      {.what = "DOCTYPE", .body = answer("<!DOCTYPE Envelope>\n")},
      {.what = "DOCTYPE in an entity",
       .body = answer("", "<!DOCTYPE x>"),
       .outcome = "invalid XML answer from https://vc.example/sdk: not well-formed (invalid token) "
                  "at line 5"},
      {.what = "processing instruction", .body = answer("<?pi x?>")},
      {.what = "processing instruction in an entity", .body = answer("", "<?pi x?>")},
      {.what = "other encoding",
       .body = replaced(replaced(answer(), "UTF-8", "ISO-8859-1"), "a&amp;b&#233;", "a&amp;b\xe9")},
      {.what = "carriage return",
       .body = replaced(answer(), "\n<soapenv:Body>", "\r\n<soapenv:Body>")},
      {.what = "carriage return in an entity", .body = answer("", "\r\n")},
      {.what = "declaration below the response",
       .body = answer("", "<sampleInfo xmlns:v=\"urn:vim25\"/>")},
      {.what = "prefix below the response",
       .body = replaced(answer("", "<v:sampleInfo/>"), "xmlns=\"urn:vim25\"",
                        "xmlns=\"urn:vim25\" xmlns:v=\"urn:vim25\"")},
      {.what = "unbound prefix below the response",
       .body = answer("", "\n<v:sampleInfo/>"),
       .outcome = "invalid XML answer from https://vc.example/sdk: unbound prefix at line 6"},
      {.what = "non-ASCII name", .body = answer("", "<sampleInf\xc3\xb6>1</sampleInf\xc3\xb6>")},
      {.what = "deep nesting",
       .body = answer("", deep),
       .outcome = "invalid answer from https://vc.example/sdk: elements nested deeper than 128"},
      {.what = "SOAP fault",
       .body = wire_file("25-QueryPerf-after-logout.res.xml"),
       .status = 500,
       .outcome = "The session is not authenticated."},
      {.what = "SOAP fault with status 200",
       .body = wire_file("25-QueryPerf-after-logout.res.xml"),
       .outcome = "The session is not authenticated."},
      {.what = "sample in another form",
       .body = answer("", "<value><value>4<!-- c --></value></value>")},
      {.what = "bad sample",
       .body = answer("", "<value><value>4x</value></value>"),
       .outcome = "invalid answer from https://vc.example/sdk: not an integer in <value>: \"4x\""},
      {.what = "mismatched tag",
       .body = answer("", "\n\n<a></b>"),
       .outcome = "invalid XML answer from https://vc.example/sdk: mismatched tag at line 7"},
      {.what = "another format",
       .body = answer("", "</returnval><returnval xsi:type=\"PerfEntityMetricCSV\">")},
      {.what = "an instance longer than the scanner reads whole",
       .body = answer("", "<value><id><instance>" + long_instance + "</instance></id></value>")},
      {.what = "junk after the envelope",
       .body = answer() + "<x/>",
       .outcome =
           "invalid XML answer from https://vc.example/sdk: junk after document element at line 8"},
      // Expat says "invalid token" of a name there unless a piece ends right after it.
      {.what = "a name after the envelope",
       .body = answer() + "vm-2</x>",
       .outcome =
           "invalid XML answer from https://vc.example/sdk: junk after document element at line 8"},
      {.what = "a bad byte after the envelope",
       .body = answer() + "\x01",
       .outcome =
           "invalid XML answer from https://vc.example/sdk: junk after document element at line 8"},
      {.what = "truncated",
       .body = answer().substr(0, answer().size() - 30),
       .outcome = "truncated answer from https://vc.example/sdk (it ends at line 7)"},
      // Expat may look at a token that arrives in small pieces only once the answer has
      // ended: the error is the same.
      {.what = "a bad byte near the end of a start tag",
       .body = answer().substr(0, answer().find(" xmlns=")) + " attribute\x01name",
       .outcome = "invalid XML answer from https://vc.example/sdk: not well-formed (invalid token) "
                  "at line 3"},
      {.what = "a bad byte near the end of a start tag after the first entity",
       .body = answer().substr(0, answer().find("<returnval", answer().find("</returnval>"))) +
               "<returnval attribute\x01name",
       .outcome = "invalid XML answer from https://vc.example/sdk: not well-formed (invalid token) "
                  "at line 5"},
  };
  for (const Case& c : cases) {
    Decoded got = with_dedicated_reader(c.body, c.status, GetParam());
    EXPECT_TRUE(got.fell_back) << c.what;
    EXPECT_EQ(got.outcome, c.outcome) << c.what;
    expect_same(got, with_expat(c.body, c.status, GetParam()), c.what);
  }
}

// Below the response only vim25's elements count: one of another namespace, or of none, is
// passed over with its content wherever it stands, before or after the real one; one whose
// prefix is bound to vim25 is the real one. Each body reads as its plain form does.
TEST_P(PerfReader, ReadsVim25sElementsOnly) {
  const std::string foreign = " xmlns:f=\"urn:other\"";
  const std::string vim = " xmlns:v=\"urn:vim25\"";
  const std::string entity_result =
      " xsi:type=\"PerfEntityMetric\"><entity type=\"HostSystem\">host-9</entity>"
      "<value><id><counterId>9</counterId></id><value>99</value></value></";
  const std::string series = "<id><counterId>9</counterId></id><value>99</value></";
  std::string no_entities = answer();
  no_entities.erase(no_entities.find("<returnval"),
                    no_entities.rfind("</returnval>\n") + 13 - no_entities.find("<returnval"));
  struct Case {
    const char* what;
    std::string body;
    std::string plain;  // what it reads as
  } cases[] = {
      {"foreign entity result before the real ones",
       replaced(answer(), "<returnval",
                "<f:returnval" + foreign + entity_result + "f:returnval><returnval"),
       answer()},
      {"foreign entity result after the real ones",
       replaced(answer(), "</QueryPerfResponse>",
                "<f:returnval" + foreign + entity_result + "f:returnval></QueryPerfResponse>"),
       answer()},
      {"un-namespaced entity result",
       replaced(answer(), "<returnval",
                "<returnval xmlns=\"\"" + entity_result + "returnval><returnval"),
       answer()},
      {"foreign entity after the real one",
       answer("", "<f:entity" + foreign + " type=\"HostSystem\">host-32</f:entity>"), answer()},
      {"foreign entity before the real one",
       replaced(answer(), "<entity ",
                "<f:entity" + foreign + " type=\"HostSystem\">host-32</f:entity><entity "),
       answer()},
      {"un-namespaced entity after the real one",
       answer("", "<entity xmlns=\"\" type=\"HostSystem\">host-32</entity>"), answer()},
      {"foreign series", answer("", "<f:value" + foreign + ">" + series + "f:value>"), answer()},
      {"foreign series after the real ones",
       replaced(answer(), "</value></returnval>",
                "</value><f:value" + foreign + ">" + series + "f:value></returnval>"),
       answer()},
      {"foreign sample after the real ones",
       replaced(answer(), "<value>-2</value>",
                "<value>-2</value><f:value" + foreign + ">99</f:value>"),
       answer()},
      {"foreign sample before the real ones",
       replaced(answer(), "<value>1</value>",
                "<f:value" + foreign + ">99</f:value><value>1</value>"),
       answer()},
      {"un-namespaced sample",
       replaced(answer(), "<value>-2</value>", "<value>-2</value><value xmlns=\"\">99</value>"),
       answer()},
      {"foreign id after the real one",
       replaced(answer(), "</id>",
                "</id><f:id" + foreign + "><counterId>9</counterId><instance>x</instance></f:id>"),
       answer()},
      {"foreign counter id after the real one",
       replaced(answer(), "</counterId>",
                "</counterId><f:counterId" + foreign + ">9</f:counterId>"),
       answer()},
      {"foreign counter id before the real one",
       replaced(answer(), "<counterId>", "<f:counterId" + foreign + ">9</f:counterId><counterId>"),
       answer()},
      {"foreign instance after the real one",
       replaced(answer(), "</instance>", "</instance><f:instance" + foreign + ">x</f:instance>"),
       answer()},
      {"un-namespaced instance after the real one",
       replaced(answer(), "</instance>", "</instance><instance xmlns=\"\">x</instance>"), answer()},
      {"prefixed response, unprefixed names of no namespace",
       replaced(replaced(answer(), "<QueryPerfResponse xmlns=\"urn:vim25\">",
                         "<v:QueryPerfResponse" + vim + ">"),
                "</QueryPerfResponse>", "</v:QueryPerfResponse>"),
       no_entities},
      {"entity result prefixed to vim25",
       replaced(replaced(answer(), "<returnval", "<v:returnval" + vim), "</returnval>",
                "</v:returnval>"),
       answer()},
      {"entity prefixed to vim25",
       answer("", "<v:entity" + vim + " type=\"HostSystem\">host-32</v:entity>"),
       answer("", "<entity type=\"HostSystem\">host-32</entity>")},
      {"sample prefixed to vim25",
       replaced(answer(), "<value>-2</value>", "<value>-2</value><v:value" + vim + ">7</v:value>"),
       replaced(answer(), "<value>-2</value>", "<value>-2</value><value>7</value>")},
      {"vim25 declared again as the default namespace",
       replaced(answer(), "<value>-2</value>",
                "<value>-2</value><value xmlns=\"urn:vim25\">7</value>"),
       replaced(answer(), "<value>-2</value>", "<value>-2</value><value>7</value>")},
  };
  for (const Case& c : cases) {
    Decoded want = with_expat(c.plain, 200, 65536);
    ASSERT_EQ(want.outcome, "ok") << c.what;
    expect_same(with_dedicated_reader(c.body, 200, GetParam()), want, c.what);
    expect_same(with_expat(c.body, 200, GetParam()), want, c.what);
  }
}

// Samples and counter ids as XSD reads integers: white space around them, a sign, leading
// zeros; what is still not an integer is refused with the same text by both readers.
TEST_P(PerfReader, ReadsIntegersAsXsdDoes) {
  auto sample = [](std::string_view text) {
    return replaced(answer(), "<value>-2</value>", "<value>" + std::string(text) + "</value>");
  };
  auto counter = [](std::string_view text) {
    return replaced(answer(), "<counterId>6</counterId>",
                    "<counterId>" + std::string(text) + "</counterId>");
  };
  const std::string bad = "invalid answer from https://vc.example/sdk: ";
  struct Case {
    const char* what;
    std::string body;
    std::string outcome;
    std::string plain;  // what it reads as, when it reads
  } cases[] = {
      {"plus sign", sample("+7"), "ok", sample("7")},
      {"blanks around", sample(" \t7 "), "ok", sample("7")},
      {"line breaks around", sample("\n-7\n"), "ok", sample("-7")},
      {"carriage return", sample("\r\n-7"), "ok", sample("-7")},
      {"character reference of a blank", sample("&#32;7&#13;"), "ok", sample("7")},
      {"leading zeros past the digits that always fit", sample("+0000000000000000000000000007"),
       "ok", sample("7")},
      {"the largest sample", sample(" 9223372036854775807 "), "ok", sample("9223372036854775807")},
      {"the smallest sample", sample("-9223372036854775808"), "ok", sample("-9223372036854775808")},
      {"counter id with a line break after it", counter("6\n"), "ok", counter("6")},
      {"counter id with a plus sign and blanks", counter(" +6 "), "ok", counter("6")},
      {"the largest counter id", counter("2147483647"), "ok", counter("2147483647")},
      {"blank inside", sample("7 7"), bad + "not an integer in <value>: \"7 7\"", ""},
      {"blank after the sign", sample("- 7"), bad + "not an integer in <value>: \"- 7\"", ""},
      {"two signs", sample("+-7"), bad + "not an integer in <value>: \"+-7\"", ""},
      {"sign alone", sample(" + "), bad + "not an integer in <value>: \" + \"", ""},
      {"blanks alone", sample("  "), bad + "not an integer in <value>: \"  \"", ""},
      {"no-break space",
       sample("\xc2\xa0"
              "7"),
       bad + "not an integer in <value>: \"\xc2\xa0"
             "7\"",
       ""},
      {"sample out of range", sample("+9223372036854775808"),
       bad + "integer out of range in <value>: \"+9223372036854775808\"", ""},
      {"counter id out of range", counter(" 2147483648"),
       bad + "integer out of range in <counterId>: \" 2147483648\"", ""},
      {"counter id of blanks", counter(" "), bad + "not an integer in <counterId>: \" \"", ""},
  };
  for (const Case& c : cases) {
    Decoded want = with_expat(c.body, 200, 65536);
    EXPECT_EQ(want.outcome, c.outcome) << c.what;
    if (!c.plain.empty()) expect_same(want, with_expat(c.plain, 200, 65536), c.what);
    expect_same(with_dedicated_reader(c.body, 200, GetParam()), want, c.what);
    expect_same(with_expat(c.body, 200, GetParam()), want, c.what);
  }
}

// A transfer that breaks off: whether the bytes so far have failed the answer does not depend
// on their pieces, though expat may keep a token back until more pieces come.
TEST_P(PerfReader, JudgesTheBytesSoFarAlikeWhenTheTransferBreaksOff) {
  std::string broken = replaced(answer(), "xmlns:soapenv=", "xmlns:soapenx=");
  std::string bad_byte = answer().substr(0, answer().find("<counterId>") + 12);
  bad_byte += '\0';
  for (const std::string& body : {broken.substr(0, broken.find("<returnval") + 30),
                                  answer().substr(0, answer().find("<returnval") + 30), bad_byte}) {
    PerfSink sink = [](const PerfEntityMetric&) {};
    PerfHandler handler(sink);
    AnswerReader expat(kUrl, "QueryPerfResponse", handler);
    PerfAnswerReader dedicated(kUrl, sink);
    for (AnswerDecoder* decoder :
         {static_cast<AnswerDecoder*>(&expat), static_cast<AnswerDecoder*>(&dedicated)}) {
      decoder->set_status(200);
      for (size_t at = 0; at < body.size(); at += GetParam()) {
        decoder->feed(std::string_view(body).substr(at, GetParam()));
      }
      EXPECT_EQ(decoder->failed(), body != answer().substr(0, body.size()));
      if (decoder->failed()) {
        Result<void> r = decoder->finish();
        EXPECT_EQ(r.error().text, body == bad_byte ? "invalid XML answer from "
                                                     "https://vc.example/sdk: not well-formed "
                                                     "(invalid token) at line 4"
                                                   : "invalid XML answer from "
                                                     "https://vc.example/sdk: unbound prefix at "
                                                     "line 2");
      }
    }
  }
}

// What expat with its own namespace processing says of `body`: "ok" or the outcome's text.
std::string namespace_aware_outcome(std::string_view body) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  bool ok =
      XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_TRUE) == XML_STATUS_OK;
  std::string outcome = ok ? "ok"
                           : "invalid XML answer from " + std::string(kUrl) + ": " +
                                 XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                                 std::to_string(XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  return outcome;
}

// The namespace rules of XML 1.0, on the envelope and below the response: both readers refuse
// what a namespace-aware parser refuses, with its text, and take what it takes.
TEST_P(PerfReader, KeepsTheNamespaceRules) {
  struct Rule {
    const char* what;
    std::string attributes;
    bool allowed = false;
  } rules[] = {
      {.what = "undeclared prefix", .attributes = " xmlns:p=\"\""},
      {.what = "xml bound elsewhere", .attributes = " xmlns:xml=\"urn:other\""},
      {.what = "xml undeclared", .attributes = " xmlns:xml=\"\""},
      {.what = "xmlns declared", .attributes = " xmlns:xmlns=\"urn:other\""},
      {.what = "xml's namespace for another prefix",
       .attributes = " xmlns:p=\"http://www.w3.org/XML/1998/namespace\""},
      {.what = "xml's namespace as the default",
       .attributes = " xmlns=\"http://www.w3.org/XML/1998/namespace\""},
      {.what = "xmlns's namespace", .attributes = " xmlns:p=\"http://www.w3.org/2000/xmlns/\""},
      {.what = "one expanded name twice",
       .attributes = " xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:a=\"1\" q:a=\"2\""},
      {.what = "one expanded name twice, an unbound prefix after",
       .attributes = " xmlns:p=\"urn:x\" p:a=\"1\" q:a=\"2\" xmlns:q=\"urn:x\" z:a=\"3\""},
      {.what = "an unbound prefix, one expanded name twice after",
       .attributes = " xmlns:p=\"urn:x\" p:a=\"1\" z:a=\"2\" xmlns:q=\"urn:x\" q:a=\"3\""},
      {.what = "xml bound to its own namespace",
       .attributes = " xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"",
       .allowed = true},
      {.what = "a prefix that begins with xml",
       .attributes = " xmlns:xmlfoo=\"urn:other\"",
       .allowed = true},
      {.what = "one local name in two namespaces",
       .attributes = " xmlns:p=\"urn:x\" xmlns:q=\"urn:y\" p:a=\"1\" q:a=\"2\"",
       .allowed = true},
      {.what = "xml's attribute", .attributes = " xml:lang=\"en\"", .allowed = true},
  };
  for (const Rule& rule : rules) {
    for (const std::string& body :
         {replaced(answer(), " xmlns:xsi=", rule.attributes + " xmlns:xsi="),
          replaced(answer(), "<QueryPerfResponse xmlns=\"urn:vim25\"",
                   "<QueryPerfResponse xmlns=\"urn:vim25\"" + rule.attributes),
          answer("", "<sampleInfo" + rule.attributes + "/>")}) {
      std::string want = namespace_aware_outcome(body);
      EXPECT_EQ(want == "ok", rule.allowed) << rule.what << ": " << want;
      Decoded expat = with_expat(body, 200, GetParam());
      EXPECT_EQ(expat.outcome, want) << rule.what << "\n" << body.substr(0, 300);
      expect_same(with_dedicated_reader(body, 200, GetParam()), expat, rule.what);
    }
  }
}

}  // namespace
}  // namespace vim
