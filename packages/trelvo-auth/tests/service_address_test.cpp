/*
 * Checks how the base address of the token service is chosen and shaped. An explicit URL comes
 * first, then the OM_OTS_HOST variable, then an address derived from the region, and the chosen
 * base ends its path in a slash. The slash matters because relative paths are later joined to the
 * base, and without it the last path segment would be lost.
 */
#include "service_address.hpp"

#include <gmock/gmock.h>

#include "build_config.hpp"
#include "support/matchers.hpp"
#include "support/scoped_env.hpp"

namespace trelvo::auth {
namespace {

using testing::HasError;
using testing::ScopedEnv;

// Dereferences the parse result unchecked, so the text must be a complete URL that parses.
Url url(std::string_view text) { return *Url::parse(text); }

TEST(ServiceAddress, RegionAddressIsBelowTheTokenServiceHost) {
  auto u = service_url_for_region(Region::ApSoutheast2);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->host(), std::string("ap-southeast-2.aws.") + build::kTokenServiceHost);
  EXPECT_EQ(u->path(), "/");
}

TEST(ServiceAddress, TrailingSlashIsAddedOnlyWhenMissing) {
  struct Case {
    std::string_view in, out;
  };
  // The slash belongs to the path and not to the end of the text: in the last row it goes in
  // before ?q=1#f.
  const Case cases[] = {
      {"http://127.0.0.1:8443", "http://127.0.0.1:8443/"},
      {"https://h/ots", "https://h/ots/"},
      {"https://h/ots/", "https://h/ots/"},
      {"https://h/a/b?q=1#f", "https://h/a/b/?q=1#f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ensure_trailing_slash(url(c.in)).href(), c.out);
  }
}

TEST(ServiceAddress, OverrideFromEnvironment) {
  struct Case {
    // None leaves the variable unset, which differs from setting it to an empty text, though both
    // mean no override.
    std::optional<std::string> value;
    std::optional<std::string> href;  // none: no override
    bool fails = false;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"\xff\xfe", std::nullopt},  // not valid Unicode counts as unset
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000/"},
      {"  https://h/ots  ", "https://h/ots"},  // the parser ignores surrounding blanks
      {"/relative", std::nullopt, true},
      {"   ", std::nullopt, true},  // blanks count as set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    // Has to exist before the override is read, and lasts for this row only.
    ScopedEnv env("OM_OTS_HOST", c.value);
    auto o = ots_host_override();
    if (c.fails) {
      EXPECT_THAT(o,
                  HasError(AuthErrorKind::InvalidUrl, "Invalid URL: relative URL without a base"));
      continue;
    }
    ASSERT_TRUE(o.has_value());
    // Two layers: the outer result tells whether the variable could be used, the inner optional
    // whether there is an override at all.
    EXPECT_EQ(o->has_value(), c.href.has_value());
    if (c.href && *o) {
      EXPECT_EQ((*o)->href(), *c.href);
    }
  }
}

TEST(ServiceAddress, BaseRuleExplicitThenOverrideThenRegion) {
  {
    ScopedEnv env("OM_OTS_HOST", "https://override.example/ots");
    EXPECT_EQ(choose_base_url(url("https://given.example/x"), Region::EuWest1)->href(),
              "https://given.example/x/");
    auto base = choose_base_url(std::nullopt, Region::EuWest1);
    ASSERT_TRUE(base.has_value());
    // The override is read without a closing slash and gains one here, as the explicit URL above
    // does.
    EXPECT_EQ(base->href(), "https://override.example/ots/");
    // From /ots without the slash, the join would replace ots and give /api/authorise.
    EXPECT_EQ(base->join("api/authorise")->path(), "/ots/api/authorise");
  }
  {
    ScopedEnv env("OM_OTS_HOST", "");
    EXPECT_EQ(choose_base_url(std::nullopt, Region::UsEast1)->href(),
              std::string("https://us-east-1.aws.") + build::kTokenServiceHost + "/");
  }
  {
    // An unusable override is an error and does not fall through to the region, so a mistyped
    // setting cannot quietly send requests elsewhere.
    ScopedEnv env("OM_OTS_HOST", "/relative");
    EXPECT_THAT(choose_base_url(std::nullopt, Region::UsEast1),
                HasError(AuthErrorKind::InvalidUrl, "Invalid URL: relative URL without a base"));
  }
}

TEST(ServiceAddress, JoinKeepsBasePathAndDropsQueryAndFragment) {
  const Url base = ensure_trailing_slash(url("https://h:8443/prefix?x=1#frag"));
  EXPECT_EQ(base.join("api/authorise")->href(), "https://h:8443/prefix/api/authorise");
}

}  // namespace
}  // namespace trelvo::auth
