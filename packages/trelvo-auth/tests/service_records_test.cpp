// The service answers and device.json: each record's fields, presence rules and texts.
#include "service_records.hpp"

#include <gmock/gmock.h>

#include <string>

namespace trelvo::auth {
namespace {

using ::testing::StartsWith;

// Folds the outcome into one text so that tables can hold successes and failures alike: "ok" for a
// body that was read, otherwise the error with its position. Works for any record whose from_json
// returns a result.
template <class Record>
std::string error_of(std::string_view text) {
  auto r = Record::from_json(text);
  return r ? std::string("ok") : r.error().to_string();
}

TEST(AuthoriseResponse, ObjectAndArrayFormsAgree) {
  // The array form goes by position, without names. The object carries an unknown member with
  // nested values, which has to be skipped whole, and the last body has blanks of all four JSON
  // kinds around and inside it.
  for (std::string_view body : {R"({"accessToken":"at","expiry":42,"meta":{"a":[{}]}})",
                                R"(["at", 42])", " \r\n\t[\"at\",42] \n"}) {
    SCOPED_TRACE(body);
    auto r = AuthoriseResponse::from_json((body));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->access_token.reveal(), "at");
    EXPECT_EQ(r->expiry, 42u);
  }
}

TEST(AuthoriseResponse, RejectsMalformedBodies) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Columns count from 1 and point at the character where reading stopped. In ["at"] that is the
  // closing bracket, the 6th character; in ["at",1,2] it is the surplus element, the 9th. The
  // duplicate is reported at the colon after the second key, column 33, before its value is read.
  // A missing field shows only at the closing brace. A form feed is not JSON white space, so it
  // counts as trailing text, and empty input has column 0.
  const Case kCases[] = {
      {R"(["at"])",
       "invalid length 1, expected struct AuthoriseResponse with 2 elements at line 1 column 6"},
      {R"(["at",1,2])", "trailing characters at line 1 column 9"},
      {R"(["at",1,])", "trailing comma at line 1 column 9"},
      {R"({"accessToken":"a","accessToken":"b","expiry":1})",
       "duplicate field `accessToken` at line 1 column 33"},
      {R"({"expiry":1})", "missing field `accessToken` at line 1 column 12"},
      {"{}", "missing field `accessToken` at line 1 column 2"},
      {R"("at")",
       "invalid type: string \"at\", expected struct AuthoriseResponse at line 1 column 4"},
      {R"({"accessToken":"a","expiry":1}x)", "trailing characters at line 1 column 31"},
      {"{\"accessToken\":\"a\",\"expiry\":1}\f", "trailing characters at line 1 column 31"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    // Compared in full, position included, unlike most tests below, which check only how the
    // message starts.
    EXPECT_EQ(error_of<AuthoriseResponse>(c.body), c.error);
  }
}

TEST(AuthoriseResponse, ExpiryIsAnUnsigned64BitInteger) {
  struct Case {
    const char* expiry;
    const char* error;  // "ok" when read
  };
  // 18446744073709551615 is the largest 64-bit value. One more no longer fits an integer and is
  // read as floating point, which is why the message shows a rounded number and complains of the
  // type. -1 is still an integer, so its value is at fault and not its type. 1.0 and 1e3 are
  // refused although they are whole numbers.
  const Case kCases[] = {
      {"0", "ok"},
      {"18446744073709551615", "ok"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"1.0", "invalid type: floating point `1.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"-0", "invalid type: floating point `-0.0`, expected u64"},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"\"1\"", "invalid type: string \"1\", expected u64"},
      {"null", "invalid type: null, expected u64"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expiry);
    // The text goes into the body as it stands, so the row for a string brings its own quotes.
    const std::string body = std::string(R"({"accessToken":"a","expiry":)") + c.expiry + "}";
    EXPECT_THAT(error_of<AuthoriseResponse>(body), StartsWith(c.error));
  }
}

TEST(RefreshResponse, RefreshTokenIsOptional) {
  // Two ways to have no refresh token: an explicit null, and an array that ends after its third
  // element.
  for (std::string_view body : {R"({"access_token":"a","token_type":"Bearer","expires_in":60,
                                   "refresh_token":null})",
                                R"(["a","Bearer",60])"}) {
    auto r = RefreshResponse::from_json(body);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->expires_in, 60u);
    EXPECT_EQ(r->refresh_token, std::nullopt);
  }
  // A plain fourth element fills the optional field.
  auto with = RefreshResponse::from_json(R"(["a","Bearer",60,"r"])");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->refresh_token->reveal(), "r");
  // A null still counts as the field having been seen. A reader that judged by whether a value is
  // already stored would miss this duplicate.
  EXPECT_THAT(error_of<RefreshResponse>(R"({"access_token":"a","token_type":"B","expires_in":1,
                                          "refresh_token":null,"refresh_token":"r"})"),
              StartsWith("duplicate field `refresh_token`"));
  // Only the last element may be left out. The message still says 4, because the expected length
  // counts the optional one.
  EXPECT_THAT(error_of<RefreshResponse>(R"(["a","B"])"),
              StartsWith("invalid length 2, expected struct RefreshResponse with 4 elements"));
}

TEST(TokenResponse, RefreshTokenIsOptional) {
  auto r = TokenResponse::from_json((R"({"access_token":"a","token_type":"DPoP",
                                                "expires_in":5,"refresh_token":"r"})"));
  ASSERT_TRUE(r) << r.error().to_string();
  // The type is kept as the service sent it, not checked against Bearer.
  EXPECT_EQ(r->token_type, "DPoP");
  EXPECT_EQ(r->refresh_token->reveal(), "r");
  // In an array too, null stands for no token.
  auto bare = TokenResponse::from_json(R"(["a","Bearer",5,null])");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->refresh_token, std::nullopt);
  EXPECT_THAT(error_of<TokenResponse>(R"(["a"])"),
              StartsWith("invalid length 1, expected struct TokenResponse with 4 elements"));
  // A value that is neither object nor array is refused by type, and the message names the record.
  EXPECT_THAT(error_of<TokenResponse>("7"),
              StartsWith("invalid type: integer `7`, expected struct TokenResponse"));
}

TEST(ErrorResponses, DescriptionDefaultsToEmptyButIsNeverNull) {
  // Both records share this layout, so each body is read as one and then as the other. The
  // description may be absent in either form and then reads as empty.
  for (std::string_view body : {R"({"error":"slow_down"})", R"(["slow_down"])"}) {
    auto oauth = ErrorResponse::from_json(body);
    ASSERT_TRUE(oauth) << oauth.error().to_string();
    EXPECT_EQ(oauth->error, "slow_down");
    EXPECT_EQ(oauth->error_description, "");
    auto refresh = RefreshErrorResponse::from_json((body));
    ASSERT_TRUE(refresh) << refresh.error().to_string();
    EXPECT_EQ(refresh->error_description, "");
  }
  // Absent and null differ here: a missing description gets the default, while a null is an error,
  // unlike the optional refresh tokens above.
  const char* with_null = R"({"error":"x","error_description":null})";
  EXPECT_THAT(error_of<ErrorResponse>(with_null),
              StartsWith("invalid type: null, expected a string"));
  EXPECT_THAT(error_of<RefreshErrorResponse>(with_null),
              StartsWith("invalid type: null, expected a string"));
  // The error code has no default, so an empty array fails at its first element.
  EXPECT_THAT(error_of<ErrorResponse>("[]"),
              StartsWith("invalid length 0, expected struct ErrorResponse with 2 elements"));
  EXPECT_THAT(error_of<RefreshErrorResponse>("[]"),
              StartsWith("invalid length 0, expected struct RefreshErrorResponse with 2 elements"));
  EXPECT_THAT(error_of<RefreshErrorResponse>("true"),
              StartsWith("invalid type: boolean `true`, expected struct RefreshErrorResponse"));
  auto described = RefreshErrorResponse::from_json(R"(["invalid_grant","  gone  "])");
  ASSERT_TRUE(described);
  // The blanks around the text survive; nothing is trimmed on reading.
  EXPECT_EQ(described->error_description, "  gone  ");
}

TEST(DeviceCodeResponse, SkipsIntervalAndNeedsEveryField) {
  // The body holds an interval, for which the record has no field; it is passed over like any
  // unknown member.
  auto r = DeviceCodeResponse::from_json((
      R"({"device_code":"dc","user_code":"ABCD-EFGH","verification_uri":"https://v.example",
          "verification_uri_complete":"https://v.example?c=1","expires_in":900,"interval":5})"));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->device_code.reveal(), "dc");
  EXPECT_EQ(r->user_code, "ABCD-EFGH");
  EXPECT_EQ(r->verification_uri_complete, "https://v.example?c=1");
  EXPECT_EQ(r->expires_in, 900u);
  // The address with the code built in is required even though the plain address is present.
  EXPECT_THAT(error_of<DeviceCodeResponse>(
                  R"({"device_code":"dc","user_code":"u","verification_uri":"v","expires_in":1})"),
              StartsWith("missing field `verification_uri_complete`"));
  // No element is optional here, so four out of five is too short.
  EXPECT_THAT(error_of<DeviceCodeResponse>(R"(["dc","u","v","w"])"),
              StartsWith("invalid length 4, expected struct DeviceCodeResponse with 5 elements"));
}

TEST(CreateClientResponse, ReadsEveryUuidFormAndTheClientKey) {
  struct Case {
    const char* id;
    const char* client_key;
    const char* outcome;  // the key as text, or the start of the error
  };
  // The first four rows spell the same id in upper case, without hyphens, in braces and as a URN.
  // The keys are base64 with strict padding: aw== gives k, while aw alone is refused. In aX== the
  // second symbol carries bits that a single byte has no room for, so it is refused as well; 88 is
  // the character code of X. 45 is the hyphen, which belongs to the URL-safe alphabet and not to
  // the standard one.
  const Case kCases[] = {
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", "a2V5", "key"},
      {"67e5504410b1426f9247bb680e5fe0c8", "", ""},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", "aw==", "k"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "a2U=", "ke"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", "aw", "Invalid padding"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", "aX==", "Invalid last symbol 88, offset 1."},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", "a-V5", "Invalid symbol 45, offset 1."},
      {"67e55044-10b1-426f-9247", "a2V5", "UUID parsing failed: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    // The dataset id, name and description stay the same in each row, so that only the id and the
    // key can change the outcome.
    const std::string body = std::string(R"({"id":")") + c.id +
                             R"(","dataset_id":"00000000-0000-4000-8000-000000000000",)" +
                             R"("name":"n","description":"d","client_key":")" + c.client_key +
                             "\"}";
    auto r = CreateClientResponse::from_json((body));
    if (r) {
      // Whichever spelling came in, the id is written in lower case with hyphens.
      EXPECT_EQ(r->id.to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
      EXPECT_EQ(r->client_key.as_text(), c.outcome);
    } else {
      EXPECT_THAT(r.error().to_string(), StartsWith(c.outcome));
    }
  }
  // The wrong type is reported as soon as id is read, before the other fields are found missing.
  EXPECT_THAT(error_of<CreateClientResponse>(R"({"id":5})"),
              StartsWith("invalid type: integer `5`, expected a formatted UUID string"));
  // The compact id is accepted as the first element, so the error is about the length and not the
  // UUID.
  EXPECT_THAT(error_of<CreateClientResponse>(R"(["67e5504410b1426f9247bb680e5fe0c8"])"),
              StartsWith("invalid length 1, expected struct CreateClientResponse with 5 elements"));
}

TEST(DeviceIdentity, WritesTheDeviceFileLayoutAndReadsItBack) {
  // The name ends in a quote and a control character, the two kinds of character that must be
  // escaped in JSON. The id is given in upper case to show that the file gets the lower case form.
  DeviceIdentity identity{*Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8"), "host\"\x01"};
  const std::string text = identity.to_pretty_json();
  // The exact layout: two blanks of indent, the id before the name, and no line break at the end.
  EXPECT_EQ(text,
            "{\n"
            "  \"device_instance_id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\",\n"
            "  \"device_name\": \"host\\\"\\u0001\"\n"
            "}");
  auto back = DeviceIdentity::from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  // Reading undoes both escapes, so the whole record compares equal.
  EXPECT_EQ(*back, identity);
  EXPECT_THAT(
      error_of<DeviceIdentity>(R"({"device_instance_id":"67e5504410b1426f9247bb680e5fe0c8"})"),
      StartsWith("missing field `device_name`"));
  // Text after the closing brace makes the file unreadable instead of being ignored.
  EXPECT_THAT(error_of<DeviceIdentity>(text + "\n}"), StartsWith("trailing characters"));
  EXPECT_THAT(error_of<DeviceIdentity>("[]"),
              StartsWith("invalid length 0, expected struct DeviceIdentity with 2 elements"));
}

}  // namespace
}  // namespace trelvo::auth
