/*
 * Checks Url parsing, joining, path replacement, component access and equality, mainly through
 * tables of inputs and expected results. Most comparisons go through href(), because parsing
 * normalises scheme, host, port and path and the serialisation shows all of that at once. Failure
 * cases compare the UrlError value, and a separate table fixes the text of each error. Tests that
 * need a valid Url get it from parse_ok.
 */
#include "url/url.hpp"

#include <gmock/gmock.h>

#include <optional>
#include <string>

namespace trelvo::auth {
namespace {

using ::testing::Optional;

Url parse_ok(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text << ": " << url_error_text(url.error());
  return url ? *url : *Url::parse("invalid:");
}

TEST(Url, SerialisesTheAddressesTheServiceUses) {
  struct Case {
    std::string_view input;
    std::string_view href;
    std::string_view host;
    // Empty also when the input names the scheme's default port, 443 for https or 80 for http,
    // because parsing drops it.
    std::optional<std::uint16_t> port;
    std::string_view path;
  };
  // In 0x7f.1 the hex part is 127 and the last part fills the remaining three bytes, giving
  // 127.0.0.1. In /a/./b/../c the single dot vanishes and the double dot removes b, leaving /a/c.
  // The byte FF is not valid UTF-8, so it becomes U+FFFD and is then encoded as %EF%BF%BD.
  const Case kCases[] = {
      {"https://eu-west-1.aws.auth.trelvo.dev", "https://eu-west-1.aws.auth.trelvo.dev/",
       "eu-west-1.aws.auth.trelvo.dev", std::nullopt, "/"},
      {"  HTTPS://Auth.Trelvo.DEV:443/ots\n", "https://auth.trelvo.dev/ots", "auth.trelvo.dev",
       std::nullopt, "/ots"},
      {"http://127.0.0.1:8443/ots", "http://127.0.0.1:8443/ots", "127.0.0.1", 8443, "/ots"},
      {"http://0x7f.1:80/", "http://127.0.0.1/", "127.0.0.1", std::nullopt, "/"},
      {"http://[0:0:0:0:0:0:0:1]:9000", "http://[::1]:9000/", "[::1]", 9000, "/"},
      {"https://bücher.example/a b", "https://xn--bcher-kva.example/a%20b", "xn--bcher-kva.example",
       std::nullopt, "/a%20b"},
      {"https://h/a/./b/../c", "https://h/a/c", "h", std::nullopt, "/a/c"},
      // A special scheme skips any number of slashes before its host.
      {"https:///x", "https://x/", "x", std::nullopt, "/"},
      {"https://h/\xFF", "https://h/%EF%BF%BD", "h", std::nullopt, "/%EF%BF%BD"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const Url url = parse_ok(c.input);
    EXPECT_EQ(url.href(), c.href);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
  }
}

TEST(Url, ReportsEachFailureKind) {
  struct Case {
    std::string_view input;
    // Set only for the row that resolves a relative reference against a mailto address, which has
    // no path hierarchy to resolve it in.
    std::optional<std::string_view> base;
    UrlError error;
  };
  // Several rows sit just past a limit: 65536 is one more than a 16-bit port can hold, and 256 one
  // more than an IPv4 byte. The host a%25b decodes to a%b, and a percent sign is forbidden there.
  // %C2%AD is a soft hyphen, which IDNA mapping removes, so nothing is left of the domain.
  const Case kCases[] = {
      {"https://", std::nullopt, UrlError::kEmptyHost},
      {"https:///", std::nullopt, UrlError::kEmptyHost},
      {"https://:443/x", std::nullopt, UrlError::kEmptyHost},
      {"http://user@/x", std::nullopt, UrlError::kEmptyHost},
      {"/relative", std::nullopt, UrlError::kRelativeUrlWithoutBase},
      {"api/authorise", "mailto:team@example.com", UrlError::kRelativeUrlWithCannotBeABaseBase},
      {"http://h:65536/", std::nullopt, UrlError::kInvalidPort},
      {"http://h:8a/", std::nullopt, UrlError::kInvalidPort},
      {"http://1.2.3.256/", std::nullopt, UrlError::kInvalidIpv4Address},
      {"http://[::1/", std::nullopt, UrlError::kInvalidIpv6Address},
      {"http://[1::2::3]/", std::nullopt, UrlError::kInvalidIpv6Address},
      {"http://a<b/", std::nullopt, UrlError::kInvalidDomainCharacter},
      {"http://a%25b/", std::nullopt, UrlError::kInvalidDomainCharacter},
      {"sc://a b/", std::nullopt, UrlError::kInvalidDomainCharacter},
      {"http://xn--a.example/", std::nullopt, UrlError::kIdnaError},
      {"http://%C2%AD/", std::nullopt, UrlError::kIdnaError},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::optional<Url> base;
    if (c.base) base = parse_ok(*c.base);
    auto url = Url::parse(c.input, base ? &*base : nullptr);
    // Must be an ASSERT, because error() below may be read only when parsing failed.
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error(), c.error) << url_error_text(url.error());
  }
}

TEST(Url, ErrorTextsAreTheFixedOnes) {
  // Compared as exact bytes: the apostrophe in the set-host text is U+2019, written out in UTF-8.
  // That error and kOverflow have no row in the failure table above.
  const std::pair<UrlError, std::string_view> kTexts[] = {
      {UrlError::kEmptyHost, "empty host"},
      {UrlError::kIdnaError, "invalid international domain name"},
      {UrlError::kInvalidPort, "invalid port number"},
      {UrlError::kInvalidIpv4Address, "invalid IPv4 address"},
      {UrlError::kInvalidIpv6Address, "invalid IPv6 address"},
      {UrlError::kInvalidDomainCharacter, "invalid domain character"},
      {UrlError::kRelativeUrlWithoutBase, "relative URL without a base"},
      {UrlError::kRelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {UrlError::kSetHostOnCannotBeABaseUrl,
       "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {UrlError::kOverflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& [error, text] : kTexts) EXPECT_EQ(url_error_text(error), text);
}

TEST(Url, JoinKeepsTheBasePathAndDropsItsQueryAndFragment) {
  struct Case {
    std::string_view base;
    std::string_view relative;
    std::string_view href;
  };
  // A relative path replaces what follows the last slash of the base path, so ../c against /a/b/
  // gives /a/c. A reference that is only a fragment keeps the base's query, one starting with //
  // keeps only the scheme, and a full URL ignores the base.
  const Case kCases[] = {
      {"https://h/ots/?region=eu#top", "api/authorise", "https://h/ots/api/authorise"},
      {"http://127.0.0.1:8443/", "oauth/token", "http://127.0.0.1:8443/oauth/token"},
      // Without the trailing slash the last segment is replaced.
      {"http://127.0.0.1:8443/ots", "api/authorise", "http://127.0.0.1:8443/api/authorise"},
      {"https://h/a/b/", "../c?x=1", "https://h/a/c?x=1"},
      {"https://h/a?q", "#f", "https://h/a?q#f"},
      {"https://h/a", "//other/x", "https://other/x"},
      {"https://h/a", "http://elsewhere", "http://elsewhere/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.relative));
    auto joined = parse_ok(c.base).join(c.relative);
    ASSERT_TRUE(joined.has_value()) << url_error_text(joined.error());
    EXPECT_EQ(joined->href(), c.href);
  }
}

TEST(Url, SetPathReplacesOnlyThePath) {
  Url url = parse_ok("http://user:pw@h:8443/ots?q=1#f");
  // The user info, port, query and fragment around the path must all survive the change.
  url.set_path("/ots/");
  EXPECT_EQ(url.href(), "http://user:pw@h:8443/ots/?q=1#f");
  EXPECT_EQ(url.path(), "/ots/");
  EXPECT_THAT(url.query(), Optional(std::string_view("q=1")));
  EXPECT_THAT(url.fragment(), Optional(std::string_view("f")));

  url.set_path("a b?/../c#");  // relative to the root, encoded, dot segments resolved
  // The double dot removes the whole segment "a b?", and the # left in "c#" is encoded as %23 so
  // that it cannot start a fragment.
  EXPECT_EQ(url.path(), "/c%23");
  // Without dot segments the first segment stays, and its ? becomes %3F and does not open a query.
  url.set_path("a b?/c");
  EXPECT_EQ(url.path(), "/a%20b%3F/c");

  // A mailto URL has an opaque path, so set_path must leave it unchanged.
  Url opaque = parse_ok("mailto:team@example.com");
  opaque.set_path("/x");
  EXPECT_EQ(opaque.href(), "mailto:team@example.com");
}

TEST(Url, ComponentsOfAFullUrl) {
  // Port 444 is kept because it is not the wss default of 443, and the host comes back in lower
  // case.
  const Url url = parse_ok("wss://u:p@H.example:444/a/b?c=d#e");
  EXPECT_EQ(url.scheme(), "wss");
  EXPECT_EQ(url.username(), "u");
  EXPECT_EQ(url.password(), "p");
  EXPECT_EQ(url.host(), "h.example");
  EXPECT_THAT(url.port(), Optional(std::uint16_t{444}));
  EXPECT_EQ(url.path(), "/a/b");
  EXPECT_THAT(url.query(), Optional(std::string_view("c=d")));
  EXPECT_THAT(url.fragment(), Optional(std::string_view("e")));

  // An absent query or fragment is nullopt, whereas a bare ? gives a query that is present but
  // empty.
  const Url bare = parse_ok("https://h");
  EXPECT_EQ(bare.query(), std::nullopt);
  EXPECT_EQ(bare.fragment(), std::nullopt);
  EXPECT_THAT(parse_ok("https://h/?#").query(), Optional(std::string_view("")));
}

TEST(Url, EqualityFollowsTheSerialisation) {
  EXPECT_EQ(parse_ok("HTTPS://Auth.Trelvo.dev:443"), parse_ok("https://auth.trelvo.dev/"));
  // A trailing slash is part of the path, so these two differ, while above an empty path and / are
  // the same for https.
  EXPECT_NE(parse_ok("https://h/a"), parse_ok("https://h/a/"));
}

}  // namespace
}  // namespace trelvo::auth
