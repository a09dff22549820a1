#include "identifiers.hpp"

#include <gmock/gmock.h>

#include "error.hpp"

namespace trelvo::auth {
namespace {

TEST(WorkspaceId, AcceptsOnlySixteenBase32Characters) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  const Case cases[] = {
      {"ZVATKW3VHMFG27DY", true},      {"AAAAAAAAAAAAAAAA", true},   {"zvatkw3vhmfg27dy", false},
      {"ZVATKW3VHMFG27D", false},      {"ZVATKW3VHMFG27DYA", false}, {"ZVATKW3VHMFG27D0", false},
      {"ZVATKW3VHMFG27D1", false},     {"ZVATKW3VHMFG27D8", false},  {"ZVATKW3VHMFG27D9", false},
      {"ZVATKW3VHMFG27D=", false},     {"ZVATKW3VHMFG27D ", false},  {"", false},
      {"ZVATKW3VHMFG27\u00c9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto id = WorkspaceId::parse(c.text);
    ASSERT_EQ(id.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(id->to_string(), c.text);
    } else {
      EXPECT_EQ(id.error().text, c.text);
    }
  }
  EXPECT_EQ(WorkspaceId::parse("ZVATKW3VHMFG27DY")->debug(), "WorkspaceId(\"ZVATKW3VHMFG27DY\")");
}

TEST(Region, ParsesWrittenFormCaseSensitively) {
  struct Case {
    std::string_view text;
    std::optional<Region> region;
    std::string_view message;  // wrapped as UnsupportedRegion
  };
  const Case cases[] = {
      {"us-east-2.aws", Region::UsEast2, ""},
      {"ap-southeast-2.aws", Region::ApSoutheast2, ""},
      {"eu-west-1.aws.aws", Region::EuWest1, ""},
      {"us-east-2", std::nullopt,
       "Unsupported region: Invalid region: Missing or unknown provider (e.g. '.aws' suffix on "
       "'us-east-2')"},
      {"", std::nullopt,
       "Unsupported region: Invalid region: Missing or unknown provider (e.g. '.aws' suffix on "
       "'')"},
      {"mars-1.aws", std::nullopt, "Unsupported region: Invalid region: mars-1"},
      {".aws", std::nullopt, "Unsupported region: Invalid region: "},
      {".aws.aws", std::nullopt, "Unsupported region: Invalid region: "},
      {"US-EAST-2.aws", std::nullopt, "Unsupported region: Invalid region: US-EAST-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Region::parse(c.text);
    if (c.region) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.region);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(AuthError::unsupported_region(r.error()).message(), c.message);
    }
  }
  EXPECT_EQ(Region(Region::EuWest1).written_form(), "eu-west-1.aws");
}

TEST(Orn, AcceptsWholeInputOnly) {
  struct Case {
    std::string_view text;
    bool ok;
    std::optional<std::string_view> segment;
  };
  const Case cases[] = {
      {"orn:ap-southeast-2.aws:ZVATKW3VHMFG27DY", true, std::nullopt},
      {"orn:us-west-2.aws:ZVATKW3VHMFG27DY:prod_1-a", true, "prod_1-a"},
      {"orn:eu-west-1.aws:ZVATKW3VHMFG27DY:s\u00e9gment_1", true, "s\u00e9gment_1"},
      {"orn:eu-west-1.aws:ZVATKW3VHMFG27DY:\u0663\u4e2d", true, "\u0663\u4e2d"},
      {"ORN:ap-southeast-2.aws:ZVATKW3VHMFG27DY", false, std::nullopt},
      {"orn:ap-southeast-2:ZVATKW3VHMFG27DY", false, std::nullopt},
      {"orn:ap-southeast-2.aws:ZVATKW3VHMFG27D", false, std::nullopt},
      {"orn:ap-southeast-2.aws:ZVATKW3VHMFG27DYA", false, std::nullopt},
      {"orn:ap-southeast-2.aws:zvatkw3vhmfg27dy", false, std::nullopt},
      {"orn:ap-southeast-2.aws:ZVATKW3VHMFG27DY:", false, std::nullopt},
      {"orn:ap-southeast-2.aws:ZVATKW3VHMFG27DY ", false, std::nullopt},
      {"orn:ap-southeast-2.aws:ZVATKW3VHMFG27DY:a b", false, std::nullopt},
      {"orn:ap-southeast-2.aws:ZVATKW3VHMFG27DY:a.b", false, std::nullopt},
      {"orn:mars-1.aws:ZVATKW3VHMFG27DY", false, std::nullopt},
      // Sixteen Unicode letters that are not an identifier.
      {"orn:us-east-1.aws:\u00c9AAAAAAAAAAAAAAA", false, std::nullopt},
      {"orn:x", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto orn = Orn::parse(c.text);
    ASSERT_EQ(orn.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(orn->workspace_id.view(), "ZVATKW3VHMFG27DY");
      EXPECT_EQ(orn->segment, c.segment);
    } else {
      EXPECT_EQ(AuthError::invalid_orn(orn.error()).message(),
                "Invalid workspace ORN: Invalid ORN: " + std::string(c.text));
    }
  }
  EXPECT_EQ(Orn::parse("orn:us-west-2.aws:ZVATKW3VHMFG27DY")->region, Region::UsWest2);
}

TEST(AccessKey, ReportsTheFirstFailedRuleInOrder) {
  using K = AccessKeyErrorKind;
  struct Case {
    std::string_view text;
    std::optional<K> error;
  };
  const Case cases[] = {
      {"", K::MissingPrefix},
      {"OMA", K::MissingPrefix},
      {"omakid.secret", K::MissingPrefix},
      {"XOMAKid.secret", K::MissingPrefix},
      {"OMAK", K::MissingDot},
      {"OMAKid", K::MissingDot},
      {"OMAK.", K::EmptyKeyId},
      {"OMAK.secret", K::EmptyKeyId},
      {"OMAKid.", K::EmptySecret},
      {"OMAKid.sec.ret.", std::nullopt},
      {"OMAKid.s", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto key = AccessKey::parse(c.text);
    if (c.error) {
      ASSERT_FALSE(key.has_value());
      EXPECT_EQ(key.error().kind, *c.error);
      // The key never appears in the message.
      EXPECT_THAT(std::string(key.error().message()), ::testing::Not(::testing::HasSubstr("id")));
    } else {
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(key->secret().reveal(), c.text);
    }
  }
}

}  // namespace
}  // namespace trelvo::auth
