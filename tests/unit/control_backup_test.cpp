/*
 * Checks how a backup of a device's settings or presets is asked for, addressed and judged. A
 * request body is parsed into an id and one of two files, the file with an IP and port becomes an
 * HTTP address, and the outcome of the fetch becomes either no reason, meaning the file is good,
 * or a short failure text. Each step is tested by itself with literal inputs, so no test contacts
 * a device or depends on another.
 */
#include "control/backup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvalite {
namespace {

GetOutcome replied(unsigned status, std::string body) {
  // The failure value is only a filler here: the 200 rows expect no reason, so a reply that is
  // present must win over `unreachable`, which alone would give "no answer".
  return GetOutcome{GetReply{status, std::move(body)}, GetFailure::unreachable};
}

GetOutcome failed(GetFailure why) {
  return GetOutcome{std::nullopt, why};
}

TEST(BackupFailureReason, EachOutcomeItsReason) {
  const std::string presets = R"({"0":{},"1":{"n":"Evening","on":true,"bri":128}})";
  // Status is judged before body: 404 with "{}" is still "not found" and 500 with "{}" is "bad
  // reply". For 200 the body must look like a JSON object, so "[]" fails, yet a lone 0xE9 byte,
  // which is not valid UTF-8, passes.
  const struct {
    const char* what;
    GetOutcome outcome;
    // Empty when the outcome is a usable backup.
    std::optional<std::string> want;
  } cases[] = {
      {"200 with a JSON file", replied(200, presets), std::nullopt},
      {"200 with an empty object", replied(200, "{}"), std::nullopt},
      {"200 with a page, not JSON", replied(200, "<html>PIN</html>"), "bad reply"},
      {"200 with an empty body", replied(200, ""), "bad reply"},
      {"200 with a name in Latin-1, kept", replied(200, "{\"n\":\"Caf\xe9\"}"), std::nullopt},
      {"200 with white space first", replied(200, "\r\n {}"), std::nullopt},
      {"200 with an array", replied(200, "[]"), "bad reply"},
      {"401: the settings PIN", replied(401, "{}"), "locked"},
      {"403: the update lock", replied(403, ""), "locked"},
      {"404: firmware without the file", replied(404, "{}"), "not found"},
      {"302: a redirect, not followed", replied(302, ""), "bad reply"},
      {"301", replied(301, "{}"), "bad reply"},
      {"500", replied(500, "{}"), "bad reply"},
      {"204", replied(204, ""), "bad reply"},
      {"timeout", failed(GetFailure::timeout), "no answer"},
      {"refused", failed(GetFailure::refused), "no answer"},
      {"unreachable", failed(GetFailure::unreachable), "no answer"},
      {"not started", failed(GetFailure::notStarted), "no answer"},
      {"over 1 MiB", failed(GetFailure::tooLarge), "too large"},
      {"cut short", failed(GetFailure::cutShort), "bad reply"},
      {"not HTTP", failed(GetFailure::badReply), "bad reply"},
      {"too many redirects", failed(GetFailure::tooManyRedirects), "bad reply"},
  };
  for (const auto& c : cases) {
    const auto got = backupFailureReason(c.outcome);
    // The reason is copied into a string so that both sides compare as the same optional type,
    // with empty equal to empty.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.want) << c.what;
  }
}

TEST(ParseBackupRequest, OnlyTheTwoKeysAndTheTwoFiles) {
  // File names must match exactly, including case, and an additional key refuses the whole body.
  // The id must be a string but may be empty.
  const struct {
    const char* body;
    std::optional<BackupFile> want;  // none: refused
  } cases[] = {
      {R"({"id":"a._corvalite._tcp.local","file":"cfg.json"})", BackupFile::settings},
      {R"({"file":"presets.json","id":"x"})", BackupFile::presets},
      {R"({"id":"","file":"cfg.json"})", BackupFile::settings},
      {R"({"id":"x","file":"../cfg.json"})", std::nullopt},
      {R"({"id":"x","file":"/cfg.json"})", std::nullopt},
      {R"({"id":"x","file":"edit"})", std::nullopt},
      {R"({"id":"x","file":"CFG.JSON"})", std::nullopt},
      {R"({"id":"x","file":"cfg.json?x=1"})", std::nullopt},
      {R"({"id":"x","file":"json/info"})", std::nullopt},
      {R"({"id":"x","file":"cfg.json","path":"/"})", std::nullopt},
      {R"({"id":"x"})", std::nullopt},
      {R"({"file":"cfg.json"})", std::nullopt},
      {R"({"id":1,"file":"cfg.json"})", std::nullopt},
      {R"({"id":"x","file":["cfg.json"]})", std::nullopt},
      {R"(["x","cfg.json"])", std::nullopt},
      {R"({"id":"x","file":"cfg.json"} trailing)", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<BackupRequest> got = parseBackupRequest(c.body);
    // A mismatch ends the test here, so `*c.want` below is read only when it holds a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.body;
    if (got) {
      EXPECT_EQ(got->file, *c.want) << c.body;
    }
  }
  // The id comes back as sent, capital and space included; the table above compares only the file.
  EXPECT_EQ(parseBackupRequest(R"({"id":"Salle 3._wled._tcp.local","file":"cfg.json"})")->ID,
            "Salle 3._wled._tcp.local");
}

TEST(BackupAddress, TheDevicesOwnAddressAndPort) {
  // Port 0 is written like port 80, with no port in the address; 8080 has to appear.
  EXPECT_EQ(backupAddress("10.0.0.5", 0, BackupFile::settings), "http://10.0.0.5/cfg.json");
  EXPECT_EQ(backupAddress("10.0.0.5", 80, BackupFile::presets), "http://10.0.0.5/presets.json");
  EXPECT_EQ(backupAddress("10.0.0.5", 8080, BackupFile::presets),
            "http://10.0.0.5:8080/presets.json");
}

}  // namespace
}  // namespace corvalite
