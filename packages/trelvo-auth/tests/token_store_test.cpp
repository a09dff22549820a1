/*
 * Tests the profile store against real files in a fresh temporary directory per test or table
 * case. The path of the store is followed from top to bottom: finding the configuration directory,
 * checking identifiers and file names, recording the current workspace, then reading and writing
 * profile and token files. Failures are compared by error kind and payload through HasStoreError,
 * since callers have to tell a missing file from an unreadable one. Table cases carry a name or
 * text for SCOPED_TRACE, which identifies the failing row.
 */
#include "token_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::read_whole_file;
using testing::ScopedEnvVar;
using testing::TempConfigDir;

// Sixteen characters from A-Z and 2-7, the form that validate_workspace_id accepts.
constexpr char kWorkspace[] = "ZVATKW3VHMFG27DY";

// Checks in order that the result is an error, that its kind fits and that its payload matches.
// error() is read only after success is ruled out. The payload argument may be a plain string,
// which means equality, or a matcher such as HasSubstr.
MATCHER_P2(HasStoreError, kind, payload_matcher, "fails with the given TokenStoreError kind") {
  if (arg.has_value()) {
    *result_listener << "which succeeded";
    return false;
  }
  if (arg.error().kind() != kind) {
    *result_listener << "which is " << arg.error().debug();
    return false;
  }
  return ::testing::ExplainMatchResult(payload_matcher, arg.error().payload(), result_listener);
}

mode_t permission_bits(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask keeps the set-user-ID, set-group-ID and sticky bits as well as the nine permission
  // bits, so a comparison with 0700 also requires those three to be clear.
  return st.st_mode & 07777;
}

TEST(ConfigDir, FollowsExplicitThenVariableThenHomeThenPasswd) {
  const auto passwd = [] { return std::optional<fs::path>("/home/from-passwd"); };
  const auto no_passwd = [] { return std::optional<fs::path>(); };
  struct Case {
    const char* name;
    std::optional<fs::path> explicit_dir;
    // A null pointer stands for an unset variable, which is a different case from one that is set
    // but blank.
    const char* config_path;
    const char* home;
    bool passwd_has_home;
    std::optional<fs::path> expected;  // nullopt: HomeDirNotFound
  };
  // The first usable source wins. A variable that is blank or not valid UTF-8 counts as unset, but
  // one with real text is used unchanged, including spaces at its ends. ".ombrel" is appended only
  // to a home directory, not to an explicit directory or the variable's value.
  const Case kCases[] = {
      {"explicit wins, as it stands", fs::path(" /x "), "/cfg", "/home/me", true, " /x "},
      {"variable used", std::nullopt, "/cfg", "/home/me", true, "/cfg"},
      {"variable keeps its trailing space", std::nullopt, "/cfg ", "/home/me", true, "/cfg "},
      {"variable keeps its leading space", std::nullopt, " /cfg", "/home/me", true, " /cfg"},
      {"blank variable ignored", std::nullopt, "  \t ", "/home/me", true, "/home/me/.ombrel"},
      {"Unicode-blank variable ignored", std::nullopt, "\u3000\u00a0", "/home/me", true,
       "/home/me/.ombrel"},
      {"empty variable ignored", std::nullopt, "", "/home/me", true, "/home/me/.ombrel"},
      {"non-UTF-8 variable ignored", std::nullopt, "/cfg\xff", "/home/me", true,
       "/home/me/.ombrel"},
      {"unset variable", std::nullopt, nullptr, "/home/me", true, "/home/me/.ombrel"},
      {"empty HOME falls back to passwd", std::nullopt, nullptr, "", true,
       "/home/from-passwd/.ombrel"},
      {"non-UTF-8 HOME falls back to passwd", std::nullopt, nullptr, "/h\xc3", true,
       "/home/from-passwd/.ombrel"},
      {"unset HOME falls back to passwd", std::nullopt, nullptr, nullptr, true,
       "/home/from-passwd/.ombrel"},
      {"no home at all", std::nullopt, nullptr, nullptr, false, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The sources are passed in, so these cases need no change to the process environment. Both
    // lambdas are wrapped in std::function because the conditional operator needs a common type.
    detail::ConfigDirSources sources{
        .config_path_variable = c.config_path,
        .home_variable = c.home,
        .passwd_home = c.passwd_has_home ? std::function(passwd) : std::function(no_passwd)};
    auto dir = detail::config_dir_from(c.explicit_dir, sources);
    if (c.expected) {
      ASSERT_THAT(dir, IsOk());
      // Compares the raw text. Path equality works element by element and would accept differences
      // such as a doubled separator.
      EXPECT_EQ(dir->native(), c.expected->native());
    } else {
      EXPECT_THAT(dir, HasStoreError(TokenStoreErrorKind::HomeDirNotFound, ""));
      EXPECT_EQ(dir.error().message(), "Could not determine home directory");
    }
  }
}

TEST(ConfigDir, ReadsTheProcessEnvironment) {
  TempConfigDir config;
  EXPECT_EQ(config_dir().value(), config.path());

  // Stacked on top of the variable that TempConfigDir set. Scoped variables are undone in reverse
  // order, so the directory's own value comes back first and the original one after it.
  ScopedEnvVar blank("OM_CONFIG_PATH", "   ");
  EXPECT_EQ(config_dir().value(), config.home() / ".ombrel");
  EXPECT_FALSE(fs::exists(config.home() / ".ombrel")) << "nothing is created";

  ScopedEnvVar no_home("HOME", std::nullopt);
  // The expected value comes from the account running the test, so that account needs a home
  // directory in the password database.
  const auto passwd_home = detail::passwd_home_dir();
  ASSERT_TRUE(passwd_home.has_value());
  EXPECT_EQ(config_dir().value(), *passwd_home / ".ombrel");
}

TEST(Validation, WorkspaceIdsAreSixteenBase32Characters) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The near misses are one character short, one too long, in lower case, and with the digits 1
  // and 8, which lie outside 2-7. The last row has 16 characters but 17 bytes, because its final
  // letter takes two bytes in UTF-8.
  const Case kCases[] = {
      {"ZVATKW3VHMFG27DY", true},
      {"AAAAAAAAAAAAAAAA", true},
      {"2345672345672345", true},
      {"", false},
      {"zvatkw3vhmfg27dy", false},
      {"ZVATKW3VHMFG27D", false},
      {"ZVATKW3VHMFG27DYA", false},
      {"ZVATKW3VHMFG27D1", false},
      {"ZVATKW3VHMFG27D8", false},
      {"..", false},
      {"a/b", false},
      {"ZVATKW3VHMFG27D\xc3\x89", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto result = validate_workspace_id(c.text);
    if (c.valid) {
      EXPECT_THAT(result, IsOk());
    } else {
      // The payload is the rejected text exactly as it was given.
      EXPECT_THAT(result, HasStoreError(TokenStoreErrorKind::InvalidWorkspaceId, c.text));
    }
  }
}

TEST(Validation, ProfileFilenamesArePlainNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // A leading dot and even "..." are ordinary names. What is refused is the parent reference and
  // anything with a slash or backslash, since such a name could lead out of the workspace
  // directory.
  const Case kCases[] = {
      {"auth.json", true},     {"secretkey.json", true}, {".auth.json.lock", true}, {"...", true},
      {"..", false},           {"a/b", false},           {"/etc/passwd", false},    {"a\\b", false},
      {"../auth.json", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = validate_profile_filename(c.name);
    if (c.valid) {
      EXPECT_THAT(result, IsOk());
    } else {
      EXPECT_THAT(result, HasStoreError(TokenStoreErrorKind::InvalidFilename, c.name));
      EXPECT_EQ(result.error().message(), std::string("Invalid profile filename: ") + c.name);
    }
  }
}

TEST(WorkspaceDir, JoinsWorkspacesAndTheIdentifierWithoutTouchingTheDisk) {
  // The base directory need not exist, because the result is computed from the two strings alone.
  EXPECT_EQ(workspace_dir("/nowhere", kWorkspace).value(),
            fs::path("/nowhere/workspaces/ZVATKW3VHMFG27DY"));
  EXPECT_THAT(workspace_dir("/nowhere", ".."),
              HasStoreError(TokenStoreErrorKind::InvalidWorkspaceId, ".."));
  EXPECT_THAT(workspace_dir("/nowhere", "a/b"),
              HasStoreError(TokenStoreErrorKind::InvalidWorkspaceId, "a/b"));
}

TEST(CurrentWorkspaceDir, ReadsAndTrimsTheRecordedIdentifier) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no current_workspace file
    std::optional<TokenStoreErrorKind> error;
    std::string payload;  // expected error payload (a substring for Io)
  };
  const std::string id = kWorkspace;
  // White space around the identifier is removed, including Unicode spaces, while white space
  // inside it makes it invalid. The payload shows the text after trimming, so the lower-case row
  // expects no line break. A missing file and an empty one are different errors.
  const Case kCases[] = {
      {"plain identifier", id, std::nullopt, ""},
      {"followed by a line break", id + "\n", std::nullopt, ""},
      {"followed by CRLF", id + "\r\n", std::nullopt, ""},
      {"surrounded by spaces", "  " + id + "  ", std::nullopt, ""},
      {"surrounded by Unicode white space", "\u2003" + id + "\u00a0", std::nullopt, ""},
      {"no file", std::nullopt, TokenStoreErrorKind::NoCurrentWorkspace, ""},
      {"empty file", "", TokenStoreErrorKind::InvalidWorkspaceId, ""},
      {"blank file", " \n", TokenStoreErrorKind::InvalidWorkspaceId, ""},
      {"lower case", "zvatkw3vhmfg27dy\n", TokenStoreErrorKind::InvalidWorkspaceId,
       "zvatkw3vhmfg27dy"},
      {"inner space kept", "ZVATKW3V HMFG27DY", TokenStoreErrorKind::InvalidWorkspaceId,
       "ZVATKW3V HMFG27DY"},
      {"parent reference", "..", TokenStoreErrorKind::InvalidWorkspaceId, ".."},
      {"not UTF-8", id + "\xff", TokenStoreErrorKind::Io, "stream did not contain valid UTF-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row keeps the file of one case from being seen by the next.
    TempConfigDir config;
    if (c.content) config.write_file("current_workspace", *c.content);
    const auto dir = current_workspace_dir(config.path());
    if (!c.error) {
      ASSERT_THAT(dir, IsOk());
      EXPECT_EQ(*dir, config.path() / "workspaces" / kWorkspace);
    } else if (*c.error == TokenStoreErrorKind::Io) {
      // An Io payload is matched by substring, so the test does not depend on any text around the
      // message.
      EXPECT_THAT(dir, HasStoreError(*c.error, HasSubstr(c.payload)));
    } else {
      EXPECT_THAT(dir, HasStoreError(*c.error, c.payload));
    }
  }
}

TEST(CurrentWorkspaceDir, MissingPathsMeanNoWorkspaceAndOtherFailuresAreIo) {
  TempConfigDir config;
  EXPECT_THAT(current_workspace_dir(config.path() / "absent"),
              HasStoreError(TokenStoreErrorKind::NoCurrentWorkspace, ""));
  config.write_file("file", "x");
  EXPECT_THAT(current_workspace_dir(config.path() / "file"),
              HasStoreError(TokenStoreErrorKind::NoCurrentWorkspace, ""))
      << "a file on the path (ENOTDIR) counts as missing";
  // The name exists but is a directory, so this is neither a missing file nor a bad identifier.
  // The system error EISDIR must survive in os_error().
  fs::create_directory(config.path() / "current_workspace");
  const auto dir = current_workspace_dir(config.path());
  ASSERT_THAT(dir, HasStoreError(TokenStoreErrorKind::Io, HasSubstr("directory")));
  EXPECT_EQ(dir.error().os_error(), std::error_code(EISDIR, std::system_category()));
}

TEST(SetCurrentWorkspace, CreatesThePrivateDirectoryAndWritesSixteenBytes) {
  TempConfigDir config;
  // This older file lies in the outer directory. It plays no part in the nested call and is there
  // for the truncation check at the end.
  config.write_file("current_workspace", "AN OLDER AND LONGER CONTENT\n");
  ASSERT_THAT(set_current_workspace(config.path() / "nested", kWorkspace), IsOk());

  const fs::path nested = config.path() / "nested";
  // An exact comparison, so the file must hold the identifier without a line break after it.
  EXPECT_EQ(read_whole_file(nested / "current_workspace"), kWorkspace);
  EXPECT_TRUE(fs::is_directory(nested / "workspaces" / kWorkspace));
  // Selecting a workspace creates its directory but no profile in it.
  EXPECT_FALSE(fs::exists(nested / "workspaces" / kWorkspace / "auth.json"));
  // All three levels are new here, and each must be private, not just the innermost one.
  for (const fs::path& dir : {nested, nested / "workspaces", nested / "workspaces" / kWorkspace}) {
    EXPECT_EQ(permission_bits(dir), 0700u) << dir;
  }
  EXPECT_EQ(current_workspace_dir(nested).value(), nested / "workspaces" / kWorkspace);

  // Rewriting truncates what was there before.
  ASSERT_THAT(set_current_workspace(config.path(), kWorkspace), IsOk());
  // The old content was 28 bytes long. Without truncation its last 12 bytes would follow the new
  // identifier.
  EXPECT_EQ(read_whole_file(config.path() / "current_workspace"), kWorkspace);
}

TEST(SetCurrentWorkspace, RefusesBadIdentifiersBeforeTouchingTheDisk) {
  TempConfigDir config;
  for (const char* bad : {"", "..", "a/b", "zvatkw3vhmfg27dy"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(set_current_workspace(config.path(), bad),
                HasStoreError(TokenStoreErrorKind::InvalidWorkspaceId, bad));
  }
  // Neither the workspaces directory nor the current_workspace file may exist after a refusal. The
  // home folder of TempConfigDir lies beside this directory, so it does not disturb the check.
  EXPECT_TRUE(fs::is_empty(config.path()));
}

TEST(SetCurrentWorkspace, ReportsIoWhenTheDirectoryCannotBeCreated) {
  TempConfigDir config;
  const fs::path file = config.write_file("plain-file", "x");
  // The path given as the configuration directory is a regular file, so nothing can be created
  // below it. Its content must be untouched afterwards.
  const auto result = set_current_workspace(file, kWorkspace);
  ASSERT_THAT(result, HasStoreError(TokenStoreErrorKind::Io, HasSubstr("os error")));
  EXPECT_EQ(read_whole_file(file), "x");
}

TEST(ProfileFileExists, FollowsTheFileSystemAndRefusesBadNames) {
  TempConfigDir config;
  config.write_file("auth.json", "{}");
  fs::create_directory(config.path() / "a-directory");
  // Links are followed: one with an existing target counts as present, and one whose target is
  // gone counts as absent.
  fs::create_symlink(config.path() / "auth.json", config.path() / "link");
  fs::create_symlink(config.path() / "gone", config.path() / "dangling");
  struct Case {
    const char* name;
    bool exists;
  };
  // A refused name gives false and not an error. ".." and "/etc" do exist on disk, so they show
  // that the name is checked first: joining an absolute path replaces the base, and the lookup
  // would otherwise find /etc itself.
  const Case kCases[] = {{"auth.json", true}, {"a-directory", true}, {"link", true},
                         {"dangling", false}, {"missing", false},    {"..", false},
                         {"a/b", false},      {"/etc", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profile_file_exists(config.path(), c.name), c.exists);
  }
}

TEST(ProfileFiles, ReadingTellsMissingFromUnreadable) {
  TempConfigDir config;
  const fs::path workspace = workspace_dir(config.path(), kWorkspace).value();
  const fs::path auth = workspace / "auth.json";
  // The missing directory is reported as a missing file, with the full path of the profile as
  // payload.
  EXPECT_THAT(detail::read_profile_file(workspace, "auth.json"),
              HasStoreError(TokenStoreErrorKind::NotFound, auth.string()))
      << "a workspace without directory";
  // Creates the workspace directory, so from here on only the file is missing. The write_file
  // calls below also depend on it, since they do not create parents.
  ASSERT_THAT(set_current_workspace(config.path(), kWorkspace), IsOk());
  const auto missing =
      detail::read_profile_file(current_workspace_dir(config.path()).value(), "auth.json");
  ASSERT_THAT(missing, HasStoreError(TokenStoreErrorKind::NotFound, auth.string()));
  EXPECT_EQ(missing.error().message(), "Profile not found: " + auth.string());

  config.write_file("workspaces/ZVATKW3VHMFG27DY/auth.json", "{\"access_token\": \"x\"}");
  // The content comes back wrapped, and reveal() is needed to compare it as text.
  EXPECT_EQ(detail::read_profile_file(workspace, "auth.json").value().reveal(),
            "{\"access_token\": \"x\"}");
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain "(" and cannot continue it.
  config.write_file("workspaces/ZVATKW3VHMFG27DY/bad.json", "{\"a\": \"\xc3\x28\"}");
  EXPECT_THAT(detail::read_profile_file(workspace, "bad.json"),
              HasStoreError(TokenStoreErrorKind::Io, "stream did not contain valid UTF-8"));
  fs::create_directory(workspace / "a-directory");
  // Error 21 is EISDIR on Linux: the name exists, so the result is Io and not NotFound.
  EXPECT_THAT(detail::read_profile_file(workspace, "a-directory"),
              HasStoreError(TokenStoreErrorKind::Io, HasSubstr("os error 21")));
  EXPECT_THAT(detail::read_profile_file(workspace, "../auth.json"),
              HasStoreError(TokenStoreErrorKind::InvalidFilename, "../auth.json"));
}

TEST(ProfileFiles, WritingCreatesThePrivateDirectoryAndReadsBack) {
  TempConfigDir config;
  const fs::path workspace = workspace_dir(config.path(), kWorkspace).value();
  // The workspace directory does not exist yet, because workspace_dir only computes a path.
  // Writing has to create it along with its parents.
  ASSERT_THAT(detail::write_profile_file(workspace, "auth.json", "{\n  \"a\": 1\n}"), IsOk());
  EXPECT_EQ(detail::read_profile_file(workspace, "auth.json").value().reveal(), "{\n  \"a\": 1\n}");
  EXPECT_EQ(permission_bits(workspace), 0700u);
  // The directory is 0700 and the file 0600, so only the owner can read the profile.
  EXPECT_EQ(permission_bits(workspace / "auth.json"), 0600u);
  EXPECT_TRUE(profile_file_exists(workspace, "auth.json"));

  EXPECT_THAT(detail::write_profile_file(workspace, "..", "x"),
              HasStoreError(TokenStoreErrorKind::InvalidFilename, ".."));
  // A regular file stands where a parent directory is needed. Creating "ws" below it fails with
  // error 20, which is ENOTDIR on Linux.
  const fs::path blocked = config.write_file("blocked", "x");
  EXPECT_THAT(detail::write_profile_file(blocked / "ws", "auth.json", "x"),
              HasStoreError(TokenStoreErrorKind::Io, HasSubstr("os error 20")));
}

TEST(TokenFiles, SavedSessionLoadsBackAndBadContentIsJson) {
  TempConfigDir config;
  const fs::path workspace = workspace_dir(config.path(), kWorkspace).value();
  EXPECT_THAT(load_token_file(workspace, "auth.json"),
              HasStoreError(TokenStoreErrorKind::NotFound, (workspace / "auth.json").string()));

  Token token = Token::bearer(SecretString("header.payload.signature"), 1'800'000'000);
  token.refresh_token = SecretString("refresh");
  token.region = "eu-west-1.aws";
  token.client_id = "cli";
  // The file name is not passed: saving goes to auth.json, which the load below then names.
  ASSERT_THAT(save_token_file(workspace, token), IsOk()) << "creates the workspace directory";
  const auto loaded = load_token_file(workspace, "auth.json");
  ASSERT_THAT(loaded, IsOk());
  // Compares whole tokens, so the optional fields set above have to survive the round trip too.
  EXPECT_EQ(*loaded, token);
  EXPECT_EQ(read_whole_file(workspace / "auth.json"), token.to_pretty_json().reveal());

  // Well-formed JSON with a value of the wrong type. The 1 is the 18th character of the line,
  // after the brace, the 14 characters of the quoted key, the colon and the space, which gives the
  // column in the message.
  config.write_file("workspaces/ZVATKW3VHMFG27DY/auth.json", "{\"access_token\": 1}");
  const auto bad = load_token_file(workspace, "auth.json");
  EXPECT_THAT(bad,
              HasStoreError(TokenStoreErrorKind::Json,
                            "invalid type: integer `1`, expected a string at line 1 column 18"));
  // A bad name is refused as such and does not turn into NotFound or Json.
  EXPECT_THAT(load_token_file(workspace, "a/b"),
              HasStoreError(TokenStoreErrorKind::InvalidFilename, "a/b"));
}

}  // namespace
}  // namespace trelvo::auth
