// Runs the web-platform-tests URL parsing corpus against Url::parse. Cases known to fail are
// listed, with the reason, in data/url_expected_failures.txt; a listed case that passes fails
// the test as well as an unlisted one that fails, so the list stays exact.
#include <gmock/gmock.h>

#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "url/url.hpp"

namespace trelvo::auth {
namespace {

namespace json = boost::json;

// A case is named by its input and its base (none written as null).
using CaseKey = std::pair<std::string, std::optional<std::string>>;

std::string describe(const CaseKey& key) {
  json::array a{json::string(key.first)};
  if (key.second) {
    a.emplace_back(json::string(*key.second));
  } else {
    a.emplace_back(nullptr);
  }
  return json::serialize(a);
}

// Gives nullopt both when the file cannot be opened and when it is not valid JSON. The error_code
// overload reports a parse error without throwing.
std::optional<json::value> read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  json::error_code ec;
  auto value = json::parse(text.str(), ec);
  if (ec) return std::nullopt;
  return value;
}

// Each line is a JSON array [input, base or null, reason]; '#' starts a comment line.
std::map<CaseKey, std::string> read_expected_failures(const std::string& path) {
  std::map<CaseKey, std::string> out;
  // A file that cannot be opened yields no lines and so an empty map, which makes every failing
  // corpus case count as unlisted.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    json::error_code ec;
    auto value = json::parse(line, ec);
    // A bad line fails the test but does not end the reading, so one run reports all of them. The
    // size check also guards the three index accesses below.
    if (ec || !value.is_array() || value.as_array().size() != 3) {
      ADD_FAILURE() << "malformed line in " << path << ": " << line;
      continue;
    }
    const auto& a = value.as_array();
    CaseKey key{std::string(a[0].as_string()), std::nullopt};
    // A null base leaves the key without one, which is a different key from one with an empty
    // string as its base.
    if (a[1].is_string()) key.second = std::string(a[1].as_string());
    out.emplace(std::move(key), std::string(a[2].as_string()));
  }
  return out;
}

// A missing member and one that is not a string both read as the empty string.
std::string text_of(const json::object& o, const char* name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The corpus writes a missing and an empty query or fragment alike, as "", so both lose the prefix
// here. A query of c=d becomes ?c=d.
std::string with_prefix(char prefix, std::optional<std::string_view> part) {
  if (!part || part->empty()) return {};
  return prefix + std::string(*part);
}

// Empty when the URL has every component the case expects, else what differs.
std::string mismatches(const Url& url, const json::object& expected) {
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  // The corpus's host includes the port, its hostname does not. Host h with port 8443 gives
  // h:8443, and without a port no colon is added.
  const std::string host = std::string(url.host()) + (port.empty() ? "" : ":" + port);
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},
      {"protocol", std::string(url.scheme()) + ":"},
      {"username", std::string(url.username())},
      {"password", std::string(url.password())},
      {"host", host},
      {"hostname", std::string(url.host())},
      {"port", port},
      {"pathname", std::string(url.path())},
      {"search", with_prefix('?', url.query())},
      {"hash", with_prefix('#', url.fragment())},
  };
  std::string out;
  for (const auto& [name, value] : actual) {
    // Only the components that the case names are compared, so one that the corpus leaves out
    // cannot fail it.
    if (expected.contains(name) && text_of(expected, name) != value) {
      out += std::string(name) + " is " + value + ", expected " + text_of(expected, name) + "; ";
    }
  }
  return out;
}

// Empty when the case passes, else why it does not.
std::string run_case(const json::object& c, const CaseKey& key) {
  const bool expect_failure = c.contains("failure") && c.at("failure").as_bool();
  std::optional<Url> base;
  if (key.second) {
    auto parsed = Url::parse(*key.second);
    if (!parsed) {
      // A case that expects failure also passes when its base is what does not parse. Otherwise
      // the message says that the base, not the input, was at fault.
      return expect_failure ? "" : "base fails: " + std::string(url_error_text(parsed.error()));
    }
    base = std::move(*parsed);
  }
  // The base stays in the local optional, so the pointer is valid for the whole call. Null means
  // that there is no base.
  auto url = Url::parse(key.first, base ? &*base : nullptr);
  if (expect_failure) return url ? "parses as " + url->href() + ", expected failure" : "";
  if (!url) return "fails: " + std::string(url_error_text(url.error()));
  return mismatches(*url, c);
}

TEST(UrlCorpus, MatchesWebPlatformTestsExceptListedCases) {
  const std::string corpus_path = std::string(TRELVO_SHARED_TESTDATA_DIR) + "/urltestdata.json";
  const auto corpus = read_json(corpus_path);
  // An absent or unreadable corpus skips the test and does not fail it.
  if (!corpus || !corpus->is_array()) GTEST_SKIP() << "URL corpus not found at " << corpus_path;
  auto expected_failures =
      read_expected_failures(std::string(TRELVO_TEST_DATA_DIR) + "/url_expected_failures.txt");

  int total = 0;
  int passed = 0;
  for (const auto& entry : corpus->as_array()) {
    if (!entry.is_object()) continue;  // comments
    const auto& c = entry.as_object();
    CaseKey key{text_of(c, "input"), std::nullopt};
    // Each case object must have a base member, since at() throws without one. A null base leaves
    // the key's second part empty.
    if (c.at("base").is_string()) key.second = text_of(c, "base");
    ++total;
    const std::string problem = run_case(c, key);
    // Two of the four outcomes are good: an unlisted case that passes and a listed case that
    // fails.
    const auto listed = expected_failures.find(key);
    if (problem.empty()) {
      ++passed;
      EXPECT_TRUE(listed == expected_failures.end())
          << "now passes, remove it from the expected failures: " << describe(key);
    } else {
      EXPECT_TRUE(listed != expected_failures.end())
          << "fails: " << describe(key) << ": " << problem;
    }
    // Removing each entry once it is met leaves only those that match no corpus case, and the loop
    // below reports them as stale.
    if (listed != expected_failures.end()) expected_failures.erase(listed);
  }
  for (const auto& [key, reason] : expected_failures) {
    ADD_FAILURE() << "listed case not in the corpus: " << describe(key);
  }
  // An empty corpus gives a rate of 0 and so fails the floor below, with no division by zero.
  const double rate = total == 0 ? 0.0 : 100.0 * passed / total;
  std::printf("URL corpus: %d of %d cases pass (%.1f%%)\n", passed, total, rate);
  RecordProperty("pass_rate_percent", std::to_string(rate));
  // Listed failures lower the rate too, so a growing list cannot hide a broad regression: 490
  // passes out of 500 give exactly 98.0 and are accepted, 489 are not.
  EXPECT_GE(rate, 98.0);
}

}  // namespace
}  // namespace trelvo::auth
