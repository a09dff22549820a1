// The strict reader against Boost.JSON as an oracle: over a generated corpus and a mutated one,
// both must accept and reject the same texts, and read the accepted ones to equal values.
//
// Known differences, left out of the comparison:
// - Depth: Boost.JSON's limit is a parse option (raised here to 1000); the corpora stay far
//   below our limit of 128, which has its own tests.
// - Numbers beyond the float range: Boost.JSON reads 1e400 as infinity and refuses an exponent
//   that overflows its counter even for a zero mantissa; we refuse the first ("number out of
//   range") and read the second as zero. Such texts are skipped.
// - Number forms: Boost.JSON reads -0 as the integer 0 and keeps integers up to 2^63 - 1 as
//   signed; we read -0 as a float and every non-negative integer as unsigned. Numbers are
//   compared by value, floats within a relative 1e-15 (Boost.JSON 1.81 does not always round
//   long mantissas correctly).
// - Messages and positions differ entirely; only acceptance is compared.
#include <gmock/gmock.h>

#include <boost/json.hpp>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "json/json_value.hpp"

namespace trelvo::auth {
namespace {

namespace bj = boost::json;

std::optional<double> number_of(const JsonValue& v) {
  if (const auto* u = std::get_if<std::uint64_t>(&v.data)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&v.data)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v.data)) return *d;
  return std::nullopt;
}

bool same(const JsonValue& ours, const bj::value& theirs) {
  if (theirs.is_number()) {
    const auto a = number_of(ours);
    if (!a) return false;
    if (theirs.is_int64() && std::holds_alternative<std::int64_t>(ours.data)) {
      return std::get<std::int64_t>(ours.data) == theirs.get_int64();
    }
    if (theirs.is_uint64() && std::holds_alternative<std::uint64_t>(ours.data)) {
      return std::get<std::uint64_t>(ours.data) == theirs.get_uint64();
    }
    if (theirs.is_int64() && std::holds_alternative<std::uint64_t>(ours.data)) {
      return theirs.get_int64() >= 0 &&
             static_cast<std::uint64_t>(theirs.get_int64()) == std::get<std::uint64_t>(ours.data);
    }
    const double b = theirs.to_number<double>();
    return *a == b || std::fabs(*a - b) <= 1e-15 * std::fabs(b);
  }
  switch (theirs.kind()) {
    case bj::kind::null:
      return ours.is_null();
    case bj::kind::bool_:
      return std::holds_alternative<bool>(ours.data) &&
             std::get<bool>(ours.data) == theirs.get_bool();
    case bj::kind::string:
      return ours.as_string() && *ours.as_string() == std::string_view(theirs.get_string());
    case bj::kind::array: {
      const JsonArray* a = ours.as_array();
      const bj::array& b = theirs.get_array();
      if (!a || a->size() != b.size()) return false;
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (!same((*a)[i], b[i])) return false;
      }
      return true;
    }
    case bj::kind::object: {
      const JsonObject* a = ours.as_object();
      const bj::object& b = theirs.get_object();
      if (!a || a->size() != b.size()) return false;
      for (const auto& member : b) {
        const JsonValue* mine = ours.find(std::string_view(member.key()));
        if (!mine || !same(*mine, member.value())) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Generates JSON texts of every shape, with random white space and string content that mixes
// plain text, every escape, surrogate pairs and raw UTF-8.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    blank(out);
    value(out, 0);
    blank(out);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void blank(std::string& out) {
    static constexpr const char* kBlanks[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    out += kBlanks[pick(7)];
  }

  void number(std::string& out) {
    static constexpr const char* kNumbers[] = {"0",
                                               "-0",
                                               "7",
                                               "-12",
                                               "18446744073709551615",
                                               "18446744073709551616",
                                               "-9223372036854775808",
                                               "-9223372036854775809",
                                               "1.5",
                                               "-0.25",
                                               "1e3",
                                               "2E-2",
                                               "3e+0",
                                               "0.1e10",
                                               "123456789012345678901234567890",
                                               "5e-324",
                                               "1.7976931348623157e308"};
    out += kNumbers[pick(17)];
  }

  void string(std::string& out) {
    static constexpr const char* kPieces[] = {"abc",          " ",
                                              "\\\"",         "\\\\",
                                              "\\/",          "\\b\\f\\n\\r\\t",
                                              "\\u0041",      "\\u00e9",
                                              "\\u20AC",      "\\ud83d\\ude00",
                                              "\\u0000",      "\xc3\xa9",
                                              "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                              "\x7f",         "key"};
    out += '"';
    for (int n = pick(4); n > 0; --n) out += kPieces[pick(16)];
    out += '"';
  }

  void value(std::string& out, int depth) {
    const int kind = depth >= 6 ? pick(5) : pick(7);
    switch (kind) {
      case 0:
        out += "null";
        break;
      case 1:
        out += pick(2) ? "true" : "false";
        break;
      case 2:
      case 3:
        number(out);
        break;
      case 4:
        string(out);
        break;
      case 5: {
        out += '[';
        for (int n = pick(4), i = 0; i < n; ++i) {
          if (i) out += ',';
          blank(out);
          value(out, depth + 1);
          blank(out);
        }
        out += ']';
        break;
      }
      default: {
        out += '{';
        for (int n = pick(4), i = 0; i < n; ++i) {
          if (i) out += ',';
          blank(out);
          string(out);
          blank(out);
          out += ':';
          blank(out);
          value(out, depth + 1);
        }
        out += '}';
      }
    }
  }

  std::mt19937 rng_;
};

// Inserts, deletes, replaces or duplicates a few bytes, preferring the bytes JSON cares about.
std::string mutate(std::string text, std::mt19937& rng) {
  static constexpr char kBytes[] =
      "{}[],:\"\\-+.eE0123456789 \t\n\ftrufalsn\x01\x7f\xc3\xa9\xff\xed";
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int edits = 1 + static_cast<int>(pick(3)); edits > 0; --edits) {
    const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
    const char byte = kBytes[pick(sizeof kBytes - 1)];
    switch (pick(4)) {
      case 0:
        text.insert(at, 1, byte);
        break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      case 2:
        if (at < text.size()) text[at] = byte;
        break;
      default:
        if (at < text.size()) text.insert(at, text.substr(at, pick(4)));
    }
  }
  return text;
}

struct Tally {
  int compared = 0;
  int accepted = 0;
  int skipped = 0;
};

void compare(const std::string& text, Tally& tally) {
  bj::parse_options options;
  options.max_depth = 1000;
  boost::system::error_code ec;
  bj::value theirs = bj::parse(text, ec, {}, options);
  auto ours = read_json_value(text);
  const bool out_of_range = (!ours && ours.error().message() == "number out of range") ||
                            ec == bj::error::exponent_overflow ||
                            (!ec && bj::serialize(theirs).find("Infinity") != std::string::npos);
  if (out_of_range) {
    ++tally.skipped;
    return;
  }
  ++tally.compared;
  ASSERT_EQ(static_cast<bool>(ours), !ec)
      << "text: " << testing::PrintToString(text)
      << "\nours: " << (ours ? std::string("accepted") : ours.error().to_string())
      << "\nBoost.JSON: " << (ec ? ec.message() : std::string("accepted"));
  if (ours) {
    ++tally.accepted;
    EXPECT_TRUE(same(*ours, theirs)) << testing::PrintToString(text);
  }
}

TEST(JsonDifferential, GeneratedCorpusReadsLikeTheOracle) {
  Generator generator(20240611);
  Tally tally;
  for (int i = 0; i < 3000 && !testing::Test::HasFatalFailure(); ++i) {
    compare(generator.document(), tally);
  }
  EXPECT_EQ(tally.accepted, tally.compared);  // every generated text is valid
  EXPECT_GT(tally.compared, 2900);
}

TEST(JsonDifferential, MutatedCorpusIsAcceptedAndRejectedLikeTheOracle) {
  Generator generator(7);
  std::mt19937 rng(11);
  Tally tally;
  for (int i = 0; i < 6000 && !testing::Test::HasFatalFailure(); ++i) {
    compare(mutate(generator.document(), rng), tally);
  }
  // Both outcomes must be well represented for the comparison to mean anything.
  EXPECT_GT(tally.accepted, 500);
  EXPECT_GT(tally.compared - tally.accepted, 2000);
}

}  // namespace
}  // namespace trelvo::auth
