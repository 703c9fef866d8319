// Passwords full of characters special to URLs, XML and shells, given in the file, in password
// files or as a token: the good ones work, and no failure, dump or error text shows any part of
// a vCenter or InfluxDB password or token.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"
#include "support/raw_http.h"

namespace faults {
namespace {

using nlohmann::json;

// What the vCenter accepts, and how the configuration has to write it: "%" is an escape there.
const std::string kServerPassword = "p@ss:w%rd&<]]>'\"$(x)`id`; VcKey7";
const std::string kVcPassword = "p@ss:w%25rd&<]]>'\"$(x)`id`; VcKey7";
const std::string kDbUser = "writer";
const std::string kDbPassword = "db@:/?#%41&<]]>'\"$(x)`id`; DbKey9";
// A password file holds the password as it stands: no escapes, and "/", "?" and "#" are fine.
const std::string kFilePassword = "p@ss:w/r?d#%41&<]]>'\"$(x)`id`; VcKey7";
const std::string kToken = "apiv3_TokKey3-_=/+";

// Pieces of the passwords that must never be shown, in whatever encoding keeps them readable.
std::vector<std::string> secrets() {
  return {"VcKey7",
          "DbKey9",
          "p@ss",
          "ss:w",
          "db@:",
          "$(x)",
          "]]>'",
          "`id`",
          "TokKey3",
          testsupport::base64(kDbUser + ":" + kDbPassword),
          testsupport::url_encode(kDbPassword)};
}

json scenario(const json& faults = json::array(),
              const std::string& server_password = kServerPassword) {
  return {{"credentials", {{"user", kUser}, {"password", server_password}}},
          {"inventory",
           {{"datacenters",
             {{{"name", "DC"},
               {"clusters",
                {{{"name", "C"}, {"hosts", {{{"name", "esx1"}}}}, {"dasVmConfig", {"vm1"}}}}},
               {"vms", {{{"name", "vm1"}, {"host", "esx1"}}}}}}}}},
          {"faults", faults}};
}

struct Case {
  const char* name;
  std::string vc_password;
  json faults;
  bool untrusted;
  json influx;         // the InfluxDB record; "{capture}" in Hostname: the capture server
  int influx_status;   // what the capture server answers
  std::string expect;  // a text the output must hold, so that the case failed as meant
};

std::string with_capture(std::string address, const std::string& capture) {
  size_t at = address.find("{capture}");
  if (at != std::string::npos) address.replace(at, 9, capture);
  return address;
}

TEST(Secrets, NeverShownInAnyFailure) {
  const json db = {{"Hostname", "http://{capture}"},
                   {"Username", kDbUser},
                   {"Password", kDbPassword},
                   {"Database", "vc"}};
  // The InfluxDB credentials written into the address instead (percent-encoded there).
  const json db_in_url = {
      {"Hostname", "http://" + kDbUser + ":" + testsupport::url_encode(kDbPassword) + "@{capture}"},
      {"Database", "vc"}};
  const json db_bad_escape = {
      {"Hostname", "http://" + kDbUser + ":%zz" + testsupport::url_encode(kDbPassword) + "@x"},
      {"Database", "vc"}};
  const json reset_login = json::array({{{"method", "Login"}, {"nth", 0}, {"kind", "reset"}}});
  const std::string refused =
      "http://" + kDbUser + ":" + testsupport::url_encode(kDbPassword) + "@127.0.0.1:1";
  const std::vector<Case> cases = {
      {"influx refuses the password", kVcPassword, {}, false, db, 401, "authorization failed"},
      {"credentials in the influx address",
       kVcPassword,
       {},
       false,
       db_in_url,
       500,
       "internal error"},
      {"influx unreachable",
       kVcPassword,
       {},
       false,
       {{"Hostname", refused}, {"Database", "vc"}},
       204,
       "Couldn't connect to server"},
      {"bad escape in the influx address",
       kVcPassword,
       {},
       false,
       db_bad_escape,
       204,
       "invalid URL escape"},
      {"slash, question mark and hash",
       "p@ss:w/rd?#%41&<]]>'\"$(x)`id`; VcKey7",
       {},
       false,
       db,
       204,
       "Could not parse vcenter url"},
      {"question mark", "p@ss:w?rd VcKey7", {}, false, db, 204, "Could not parse vcenter url"},
      {"hash", "p@ss:w#rd VcKey7", {}, false, db, 204, "Could not parse vcenter url"},
      {"slash before the at sign",
       "p@ss:w/rd@x VcKey7",
       {},
       false,
       db,
       204,
       "Could not parse vcenter url"},
      {"bad percent escape", "p@ss:w%zz VcKey7", {}, false, db, 204, "Could not parse vcenter url"},
      {"wrong password",
       kVcPassword + "x",
       {},
       false,
       db,
       204,
       "Cannot complete login due to an incorrect user name or password."},
      {"untrusted certificate", kVcPassword, {}, true, db, 204, "Could not connect to vcenter"},
      {"login reset", kVcPassword, reset_login, false, db, 204, "Could not connect to vcenter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vcenter = start_simulator(scenario(c.faults).dump(), {.untrusted = c.untrusted});
    ASSERT_TRUE(vcenter) << vcenter.error();
    auto influx = testsupport::CaptureServer::start(
        {.answers = {{.status = c.influx_status,
                      .body = c.influx_status == 401   ? "{\"error\":\"authorization failed\"}"
                              : c.influx_status == 500 ? "{\"error\":\"internal error\"}"
                                                       : ""}}});
    ASSERT_TRUE(influx) << influx.error();
    json influx_record = c.influx;
    influx_record["Hostname"] =
        with_capture(influx_record["Hostname"].get<std::string>(), (*influx)->url().substr(7));
    TempDir dir;
    json config = base_config({vcenter_entry(*vcenter, kUser, c.vc_password)}, "");
    config["InfluxDB"] = influx_record;
    Outcome got =
        run_collector(dir, config, {.ca_files = {vcenter->ca_file()}, .extra_args = {"-debug"}});
    ASSERT_FALSE(got.timed_out);
    EXPECT_EQ(got.status, 0);
    const std::string shown = got.out + got.err;
    EXPECT_NE(shown.find(c.expect), std::string::npos) << shown;
    for (const std::string& secret : secrets()) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in:\n" << shown;
    }
  }
}

// The passwords arrive intact: vCenter accepts the login and InfluxDB gets the exact
// credentials in its Basic authentication header.
TEST(Secrets, HostilePasswordsStillWork) {
  auto vcenter = start_simulator(scenario().dump());
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();
  TempDir dir;
  json config = base_config({vcenter_entry(*vcenter, kUser, kVcPassword)}, (*influx)->url());
  config["InfluxDB"]["Username"] = kDbUser;
  config["InfluxDB"]["Password"] = kDbPassword;
  Outcome got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(accepted_logins(*vcenter), 2);
  auto writes = (*influx)->requests();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].header("Authorization"),
            "Basic " + testsupport::base64(kDbUser + ":" + kDbPassword));
  for (const std::string& secret : secrets()) {
    EXPECT_EQ(got.out.find(secret), std::string::npos) << secret;
  }
}

// Password files win over Password and lose one trailing line break; a token replaces Basic
// authentication.
TEST(Secrets, PasswordFilesAndTokenWork) {
  auto vcenter = start_simulator(scenario(json::array(), kFilePassword).dump());
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();
  TempDir dir;
  json vc = vcenter_entry(*vcenter, kUser, "wrong " + kVcPassword);
  vc["PasswordFile"] = dir.write("vc-password", kFilePassword + "\n");
  json config = base_config({vc}, (*influx)->url());
  config["InfluxDB"]["Username"] = kDbUser;
  config["InfluxDB"]["Password"] = "wrong";
  config["InfluxDB"]["PasswordFile"] = dir.write("db-password", kDbPassword + "\r\n");
  Outcome got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(accepted_logins(*vcenter), 2);

  config["InfluxDB"]["Token"] = kToken;
  got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");

  auto writes = (*influx)->requests();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].header("Authorization"),
            "Basic " + testsupport::base64(kDbUser + ":" + kDbPassword));
  EXPECT_EQ(writes[1].header("Authorization"), "Token " + kToken);
  EXPECT_EQ(writes[1].raw.find("Basic"), std::string::npos);
  for (const std::string& secret : secrets()) {
    EXPECT_EQ(got.out.find(secret), std::string::npos) << secret;
  }
}

// A password file that cannot be read fails that vCenter's sessions or the InfluxDB client with
// the usual lines, naming the file; the other vCenter is still written. A file whose password
// the server refuses shows nothing of it.
TEST(Secrets, UnreadablePasswordFiles) {
  auto vcenter = start_simulator(scenario().dump());
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();
  TempDir dir;
  const std::string host = vcenter->hostport();
  const std::string missing = dir.path() + "/missing";
  json unreadable = vcenter_entry(*vcenter, kUser, kVcPassword);
  unreadable["PasswordFile"] = missing;
  json refused = vcenter_entry(*vcenter, kUser, kVcPassword);
  refused["PasswordFile"] = dir.write("refused", kFilePassword);
  json good = vcenter_entry(*vcenter, kUser, kVcPassword);
  json config = base_config({unreadable, refused, good}, (*influx)->url());
  Outcome got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
  EXPECT_EQ(got.status, 0);
  const std::vector<std::string> open_failed = {
      "@ Could not connect to vcenter:  " + host,
      "@ Error:  open " + missing + ": no such file or directory"};
  const std::vector<std::string> login_refused = {
      "@ Could not connect to vcenter:  " + host,
      "@ Error:  Cannot complete login due to an incorrect user name or password."};
  std::vector<std::string> err;
  for (int step = 0; step < 2; ++step) {  // counters, then the collection run
    for (const auto* lines : {&open_failed, &open_failed, &login_refused, &login_refused}) {
      err.insert(err.end(), lines->begin(), lines->end());
    }
  }
  EXPECT_TRUE(lines_match(normalised_lines(got.err), err)) << got.err;
  EXPECT_EQ((*influx)->request_count(), 1u);
  EXPECT_EQ(accepted_logins(*vcenter), 2);
  std::string shown = got.out + got.err;

  // The InfluxDB client: the collection runs go on and say why nothing went out.
  config = base_config({good}, (*influx)->url());
  config["InfluxDB"]["PasswordFile"] = dir.path();
  got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
  EXPECT_EQ(got.status, 0);
  EXPECT_TRUE(
      lines_match(normalised_lines(got.err),
                  {"@ Could not connect to InfluxDB", "@ read " + dir.path() + ": is a directory",
                   "@ No InfluxDB client: the points were not written"}))
      << got.err;
  EXPECT_EQ((*influx)->request_count(), 1u);
  shown += got.out + got.err;
  for (const std::string& secret : secrets()) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace faults
