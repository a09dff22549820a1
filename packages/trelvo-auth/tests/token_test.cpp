// The token record: its JSON form in both directions, and the secret-handling members.
#include "token.hpp"

#include <gmock/gmock.h>

#include <string>

#include "json/json_value.hpp"

namespace trelvo::auth {
namespace {

using ::testing::ElementsAre;
using namespace std::literals;

Token device_session_token() {
  Token t;
  t.access_token = SecretString("eyJ.a\"b\\c\n\x01.sig"sv);
  t.refresh_token = SecretString("rt-\xc3\xa9-1"sv);
  t.token_type = "Bearer";
  t.expires_at = 18446744073709551615u;
  t.region = "eu-west-1.aws";
  t.client_id = "client\t1";
  t.device_instance_id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  return t;
}

std::string error_of(std::string_view text) {
  auto r = Token::from_json(text);
  return r ? std::string("ok") : r.error().to_string();
}

TEST(Token, PrettyJsonHasTheExactLayout) {
  Token t = device_session_token();
  EXPECT_EQ(t.to_pretty_json().reveal(),
            "{\n"
            "  \"access_token\": \"eyJ.a\\\"b\\\\c\\n\\u0001.sig\",\n"
            "  \"refresh_token\": \"rt-\xc3\xa9-1\",\n"
            "  \"token_type\": \"Bearer\",\n"
            "  \"expires_at\": 18446744073709551615,\n"
            "  \"region\": \"eu-west-1.aws\",\n"
            "  \"client_id\": \"client\\t1\",\n"
            "  \"device_instance_id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\"\n"
            "}");
  EXPECT_EQ(Token::bearer(SecretString("at"sv), 5).to_json().reveal(),
            R"({"access_token":"at","token_type":"Bearer","expires_at":5})");
}

TEST(Token, BothWritersReadBackEqual) {
  Token full = device_session_token();
  Token bare = Token::bearer(SecretString("header.payload.sig"sv), 0);
  for (const Token* t : {&full, &bare}) {
    for (const SecretString& text : {t->to_pretty_json(), t->to_json()}) {
      SCOPED_TRACE(text.reveal());
      auto back = Token::from_json(text.reveal());
      ASSERT_TRUE(back) << back.error().to_string();
      EXPECT_TRUE(*back == *t);
    }
  }
}

TEST(Token, TokenWithoutOptionalFieldsWritesExactlyThreeKeys) {
  auto value = read_json_value(Token::bearer(SecretString("at"sv), 9).to_pretty_json().reveal());
  ASSERT_TRUE(value);
  std::vector<std::string> keys;
  for (const auto& [key, member] : *value->as_object()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("access_token", "expires_at", "token_type"));
}

TEST(Token, ReadsObjectAndArrayForms) {
  struct Case {
    const char* name;
    const char* text;
    bool refresh_token;
    bool region;
  };
  const Case kCases[] = {
      {"null refresh token", R"({"access_token":"a","refresh_token":null,"token_type":"T",
                                 "expires_at":1,"region":null})",
       false, false},
      {"keys in any order, unknown keys skipped",
       R"( {"expires_at":1,"x":{"y":[1,2,{}]},"token_type":"T","refresh_token":"r",
           "access_token":"a","region":"us-east-1.aws"} )",
       true, true},
      {"array of the three required values", R"(["a", null, "T", 1])", false, false},
      {"full array", R"(["a","r","T",1,"us-east-1.aws",null,null])", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto t = Token::from_json(c.text);
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(t->access_token.reveal(), "a");
    EXPECT_EQ(t->token_type, "T");
    EXPECT_EQ(t->expires_at, 1u);
    EXPECT_EQ(t->refresh_token.has_value(), c.refresh_token);
    EXPECT_EQ(t->region.has_value(), c.region);
    EXPECT_EQ(t->client_id, std::nullopt);
  }
}

TEST(Token, RejectsWhatTheReaderMustRefuse) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case kCases[] = {
      {R"({"access_token":"a","token_type":"T","expires_at":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 52"},
      {R"({"access_token":"a","token_type":"T","expires_at":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 53"},
      {R"({"access_token":"a","token_type":"T","expires_at":"1"})",
       "invalid type: string \"1\", expected u64 at line 1 column 53"},
      {R"({"access_token":"a","access_token":"b","token_type":"T","expires_at":1})",
       "duplicate field `access_token` at line 1 column 35"},
      {R"({"access_token":"a","token_type":"T","expires_at":1} x)",
       "trailing characters at line 1 column 54"},
      {R"({"token_type":"T"})", "missing field `access_token` at line 1 column 18"},
      {R"({"access_token":"a","expires_at":1})", "missing field `token_type` at line 1 column 35"},
      {R"({"access_token":null,"token_type":"T","expires_at":1})",
       "invalid type: null, expected a string at line 1 column 20"},
      {R"(["a"])", "invalid length 2, expected struct Token with 7 elements at line 1 column 5"},
      {R"(["a",null,"T"])",
       "invalid length 3, expected struct Token with 7 elements at line 1 column 14"},
      {R"(["a",null,"T",1,null,null,null,null])", "trailing characters at line 1 column 32"},
      {R"("a")", "invalid type: string \"a\", expected struct Token at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(c.text), c.error);
  }
}

TEST(Token, CloneAndRestoreRefreshToken) {
  Token t = device_session_token();
  Token copy = t.clone();
  EXPECT_TRUE(copy == t);
  EXPECT_NE(copy.access_token.data(), t.access_token.data());

  t.restore_refresh_token(SecretString("restored"sv));
  ASSERT_TRUE(t.refresh_token);
  EXPECT_EQ(t.refresh_token->reveal(), "restored");
  Token bare = Token::bearer(SecretString("a"sv), 1);
  bare.restore_refresh_token(SecretString("r"sv));
  EXPECT_EQ(bare.refresh_token->reveal(), "r");
}

}  // namespace
}  // namespace trelvo::auth
