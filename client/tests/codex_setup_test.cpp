/*
 * Drives configure and restore end to end against a fake gateway and a temporary home. Each test
 * checks what is left in ~/.codex/config.toml, its config.toml.bak-* backups, the
 * config.toml.replaced-* copies, ~/.zshenv and the marker file. Commands go through call_command,
 * which answers with an ok flag and JSON text, or through configure_with_key, which these tests
 * call without any signed-in account. The SignedIn fixture points settings at the gateway before
 * saving the token and refresh cookie, so the key fetch inside configure reaches the fake.
 * File-scope helpers snapshot backups, copies and the whole home tree, so each test can compare
 * before and after.
 */
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "auth/store.h"
#include "base/settings.h"
#include "base/text.h"
#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/paths.h"
#include "codex/setup.h"
#include "codex_support.h"
#include "fake_gateway/fake_gateway.h"
#include "support/temp_home.h"

namespace tamri::codex {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::read_file;
using test::TempHome;
using test::write_file;

// A user config naming another provider with its own table; configure must back it up verbatim and
// keep the azure table in its result.
const std::string foreign_config =
    "model = \"o3\"\nmodel_provider = \"azure\"\n[model_providers.azure]\nname = \"Azure\"\n";
// The exact line configure appends to ~/.zshenv for the key the fake gateway issues.
const std::string key_line = "export TAMRI_API_KEY=\"sk-fakekey0123456789abcdef\"\n";

// The error_code overload lets a missing ~/.codex yield an empty list instead of throwing; sorting
// orders the backups by name.
std::vector<std::string> backups(const TempHome& home) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home / ".codex", ec))
    if (e.path().filename().string().starts_with("config.toml.bak")) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool ours(const TempHome& home) { return config_uses_own_provider(read_file(home / ".codex/config.toml")); }

// chatgpt_installed depends on the real machine, so expected states take it from
// is_chatgpt_installed rather than from a constant.
nlohmann::json state_json(bool configured, bool env, bool mark) {
  return {{"chatgpt_installed", is_chatgpt_installed()},
          {"codex_configured", configured},
          {"env_key_set", env},
          {"configured_mark", mark},
          {"windows_arch", ""}};
}

// A signed-in account on a fake gateway, in a fresh home.
class SignedIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before save_token, so the saved session belongs to the fake gateway's address.
    settings::override_api_base_url_for_testing(gw.base_url());
    ASSERT_TRUE(auth::save_token(gw.issue_login()).ok());
    ASSERT_TRUE(auth::save_refresh_cookie(gw.current_refresh_cookie()).ok());
  }
  TempHome home;
  fake::FakeGateway gw;
};

TEST_F(SignedIn, ConfigureSetsEverythingUp) {
  write_file(home / ".zshenv", "alias ll='ls -l'\n");
  // The extra argument is ignored by configure.
  auto a = call_command("configure", {{"ignored", 1}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(nlohmann::json::parse(a.text), state_json(true, true, true));
  EXPECT_TRUE(ours(home));
  // The user's own line stays first, and the key line is appended after it.
  EXPECT_EQ(read_file(home / ".zshenv"), "alias ll='ls -l'\n" + key_line);
  EXPECT_EQ(read_file(home / ".codex/.tamri-configured"), "1");
  // No config existed before, so configure made no backup.
  EXPECT_TRUE(backups(home).empty());
}

TEST_F(SignedIn, FailedKeyFetchWritesNothing) {
  // With an empty token list from the gateway the key fetch fails with auth, and nothing is
  // created, so the fetch comes before any file is written.
  gw.script("GET", "/api/token/", fake::Answer::ok(nlohmann::json::array()));
  auto a = call_command("configure");
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(nlohmann::json::parse(a.text)["code"], "auth");
  EXPECT_FALSE(fs::exists(home / ".codex"));
  EXPECT_FALSE(fs::exists(home / ".zshenv"));
}

TEST(CodexSetup, NotSignedInRejectsUnauthorized) {
  TempHome home;
  auto a = call_command("configure");
  ASSERT_FALSE(a.ok);
  // Without a saved token, configure rejects with unauthorized and creates no ~/.codex.
  EXPECT_EQ(nlohmann::json::parse(a.text)["code"], "unauthorized");
  EXPECT_FALSE(fs::exists(home / ".codex"));
}

// Runs started together wait for each other: the user's own file ends up
// in exactly one backup, and the result is that of a single run.
TEST_F(SignedIn, ConcurrentConfigureRunsLeaveOneBackupOfTheOriginal) {
  write_file(home / ".codex/config.toml", foreign_config);
  // Twenty runs start at once; each must answer the full configured state, and only one backup of
  // the foreign file may exist afterwards.
  constexpr int run_count = 20;
  std::vector<std::future<test::Answered>> runs;
  for (int i = 0; i < run_count; ++i)
    runs.push_back(std::async(std::launch::async, [] { return call_command("configure"); }));
  for (auto& r : runs) {
    auto a = r.get();
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(nlohmann::json::parse(a.text), state_json(true, true, true));
  }
  auto b = backups(home);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(read_file(b[0]), foreign_config);
  EXPECT_TRUE(ours(home));
  EXPECT_EQ(read_file(home / ".zshenv"), key_line);
  auto t = toml::parse(read_file(home / ".codex/config.toml"));
  // The result still carries the user's azure provider table, so configure edits the file rather
  // than replacing it.
  EXPECT_EQ(t.at_path("model_providers.azure.name").value<std::string>(), "Azure");
}

// One starting config, and what must remain after configure fails.
struct ExportFailCase {
  const char* name;
  std::optional<std::string> config_before;
  std::optional<std::string> config_after;  // nullopt: removed
};

TEST(CodexSetup, FailedExportUndoesTheConfiguration) {
  const ExportFailCase cases[] = {
      {"no file before", std::nullopt, std::nullopt},
      {"foreign file before", foreign_config, foreign_config},
  };
  for (const auto& c : cases) {
    TempHome home;
    if (c.config_before) write_file(home / ".codex/config.toml", *c.config_before);
    // A directory at ~/.zshenv makes the export step fail after config.toml was handled. Configure
    // must then put config.toml back to its prior bytes or remove it, and never write the marker.
    fs::create_directory(home / ".zshenv");  // cannot be read or replaced
    auto r = configure_with_key("sk-1");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, "io");
    EXPECT_TRUE(r.error().message.starts_with("文件操作失败：")) << r.error().message;
    if (c.config_after)
      EXPECT_EQ(read_file(home / ".codex/config.toml"), *c.config_after) << c.name;
    else
      EXPECT_FALSE(fs::exists(home / ".codex/config.toml")) << c.name;
    EXPECT_FALSE(fs::exists(home / ".codex/.tamri-configured")) << c.name;
  }
}

TEST(CodexSetup, MarkerDirectoryRemovesExportAndKeepsConfig) {
  TempHome home;
  write_file(home / ".codex/config.toml", foreign_config);
  write_file(home / ".zshenv", "a\n");
  // Here the marker path is a directory, so the marker step fails. The export line is taken back
  // out, but config.toml stays ours with one backup of the user's file.
  fs::create_directory(home / ".codex/.tamri-configured");
  auto r = configure_with_key("sk-1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "io");
  EXPECT_TRUE(r.error().message.starts_with("文件操作失败："));
  EXPECT_TRUE(ours(home));
  ASSERT_EQ(backups(home).size(), 1u);
  EXPECT_EQ(read_file(backups(home)[0]), foreign_config);
  // Put back as found, final line feed included.
  EXPECT_EQ(read_file(home / ".zshenv"), "a\n");

  auto a = call_command("restore");
  ASSERT_TRUE(a.ok) << a.text;
  // Restore brings back the foreign config but leaves the marker directory, so configured_mark
  // stays true in its answer.
  EXPECT_EQ(nlohmann::json::parse(a.text), state_json(false, false, true));
  EXPECT_EQ(read_file(home / ".codex/config.toml"), foreign_config);
}

TEST(CodexSetup, UnreadableConfigRejectsInsteadOfOverwriting) {
  TempHome home;
  write_file(home / ".codex/config.toml", foreign_config);
  // Mode 0000 makes the config unreadable. PermissionBitsApply asserts the bits are honored here,
  // and configure must fail with Permission denied instead of replacing the file.
  fs::permissions(home / ".codex/config.toml", fs::perms(0000));
  {
    test::PermissionBitsApply bits;
    ASSERT_TRUE(bits.effective());
    auto r = configure_with_key("sk-1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "io");
    EXPECT_TRUE(r.error().message.starts_with("文件操作失败：Permission denied")) << r.error().message;
  }
  // Read access is given back first, so the check can see the file unchanged.
  fs::permissions(home / ".codex/config.toml", fs::perms(0600));
  EXPECT_EQ(read_file(home / ".codex/config.toml"), foreign_config);
  EXPECT_FALSE(fs::exists(home / ".zshenv"));
  EXPECT_FALSE(fs::exists(home / ".codex/.tamri-configured"));
}

TEST(CodexSetup, RestoreBringsBackTheGreatestBackup) {
  TempHome home;
  // Two backups are named by number; restore must bring back bak-1700000002, the greater name, and
  // delete neither.
  write_file(home / ".codex/config.toml.bak-1700000001", "model = \"first\"\n");
  write_file(home / ".codex/config.toml.bak-1700000002", "model = \"second\"\n");
  ASSERT_TRUE(configure_with_key("sk-1").ok());
  ASSERT_EQ(backups(home).size(), 2u) << "no config before: no new backup";
  // A user line is put before the key line after configure; restore removes only the key line.
  write_file(home / ".zshenv", "a\n" + read_file(home / ".zshenv"));

  auto a = call_command("restore", {{"x", "ignored"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(nlohmann::json::parse(a.text), state_json(false, false, false));
  EXPECT_EQ(read_file(home / ".codex/config.toml"), "model = \"second\"\n");
  EXPECT_EQ(backups(home).size(), 2u);
  EXPECT_EQ(read_file(home / ".zshenv"), "a\n");
  EXPECT_FALSE(fs::exists(home / ".codex/.tamri-configured"));

  // Repeatable, with the same result.
  auto again = call_command("restore");
  // A second restore gives the same answer and leaves the same config.
  EXPECT_EQ(again.text, a.text);
  EXPECT_EQ(read_file(home / ".codex/config.toml"), "model = \"second\"\n");
}

TEST(CodexSetup, RestoreWithoutBackup) {
  TempHome home;
  auto a = call_command("restore");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(nlohmann::json::parse(a.text), state_json(false, false, false));

  // With no config before configure, restore removes config.toml and leaves ~/.zshenv empty, since
  // configure created that file with only the key line.
  ASSERT_TRUE(configure_with_key("sk-1").ok());
  a = call_command("restore");
  ASSERT_TRUE(a.ok);
  EXPECT_FALSE(fs::exists(home / ".codex/config.toml"));
  EXPECT_EQ(read_file(home / ".zshenv"), "");
}

// Configure then restore leaves the user's other lines in their order, blank
// ones too, with no export line of our variable, not even one the user wrote.
// Every line then ends in a bare line feed (a CRLF becomes LF, a missing last
// one is added), as installers that append with `echo ... >> ~/.zshenv` need.
TEST(CodexSetup, ConfigureThenRestoreKeepsOtherLinesEndingInLineFeeds) {
  // Each case runs configure then restore on the given ~/.zshenv and expects the after bytes. In
  // "export lines in the middle", both export lines, the indented one too, are dropped, and a, b,
  // c keep their order.
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty", "", ""},
      {"one line", "alias a=b\n", "alias a=b\n"},
      {"no final line feed: one is added", "alias a=b", "alias a=b\n"},
      {"several lines", "# mine\nalias a=b\nexport PATH=/opt:$PATH\n", "# mine\nalias a=b\nexport PATH=/opt:$PATH\n"},
      {"blank lines at the end", "alias a=b\n\n\n", "alias a=b\n\n\n"},
      {"one blank line", "\n", "\n"},
      {"crlf lines", "alias a=b\r\nalias c=d\r\n", "alias a=b\nalias c=d\n"},
      {"only an export line", "export TAMRI_API_KEY=old\n", ""},
      {"export lines in the middle", "a\nexport TAMRI_API_KEY=old\nb\n  export TAMRI_API_KEY=x\nc\n", "a\nb\nc\n"},
  };
  for (const auto& c : cases) {
    TempHome home;
    write_file(home / ".zshenv", c.before);
    ASSERT_TRUE(configure_with_key("sk-1").ok()) << c.name;
    auto a = call_command("restore");
    ASSERT_TRUE(a.ok) << c.name << ": " << a.text;
    EXPECT_EQ(read_file(home / ".zshenv"), c.after) << c.name;
  }
}

// Every name under the home, with a file's bytes and a link's target.
std::vector<std::string> tree(const TempHome& home) {
  std::vector<std::string> out;
  // The default options list directory links without entering them; sorting makes two snapshots
  // equal only when names, bytes and link targets all match.
  for (const auto& e : fs::recursive_directory_iterator(home.path())) {
    std::string row = fs::relative(e.path(), home.path()).string();
    if (e.is_symlink())
      row += " -> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      row += ": " + read_file(e.path());
    else if (e.is_directory())
      row += "/";
    out.push_back(std::move(row));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CodexSetup, RestoreWithNothingToRestoreCreatesNothing) {
  struct Case {
    const char* name;
    std::function<void(const TempHome&)> make;
  } cases[] = {
      {"empty home", [](const TempHome&) {}},
      {"shell file without our line", [](const TempHome& h) { write_file(h / ".zshenv", "export PATH=/opt:$PATH\n"); }},
      {"unreadable shell file", [](const TempHome& h) { fs::create_directory(h / ".zshenv"); }},
      {"dangling ~/.codex link", [](const TempHome& h) { fs::create_symlink(h / "gone", h / ".codex"); }},
  };
  // For each home with nothing to undo, restore must answer the unconfigured state and leave the
  // tree exactly as it was, with nothing created even through a dangling ~/.codex link.
  for (const auto& c : cases) {
    TempHome home;
    c.make(home);
    const auto before = tree(home);
    auto a = call_command("restore");
    ASSERT_TRUE(a.ok) << c.name << ": " << a.text;
    EXPECT_EQ(nlohmann::json::parse(a.text), state_json(false, false, false)) << c.name;
    EXPECT_EQ(tree(home), before) << c.name;
  }

  // Our line alone is something to restore, folder or not.
  TempHome home;
  // Only the export line, with no ~/.codex at all, is still enough for restore to edit ~/.zshenv.
  write_file(home / ".zshenv", "a\n" + key_line);
  auto a = call_command("restore");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(read_file(home / ".zshenv"), "a\n");
}

TEST(CodexSetup, RestoreWithoutBackupKeepsAConfigurationThatIsNotOurs) {
  // Nothing to go back to: a file the user wrote without us is all they have.
  struct Case {
    // The cases include text that is not TOML and bytes that are not UTF-8; restore keeps each
    // byte for byte and still removes the marker.
    const char* bytes;
  } cases[] = {
      {"model = \"o3\"\n"},
      {"model_provider = \"openai\"\n[model_providers.openai]\nbase_url = \"https://x\"\n"},
      {"not toml at all [[[\n"},
      {"\xff\xfe binary\n"},
  };
  for (const auto& c : cases) {
    TempHome home;
    write_file(home / ".codex/config.toml", c.bytes);
    write_file(home / ".codex/.tamri-configured", "1");
    auto a = call_command("restore");
    ASSERT_TRUE(a.ok) << a.text;
    ASSERT_TRUE(fs::exists(home / ".codex/config.toml")) << c.bytes;
    EXPECT_EQ(read_file(home / ".codex/config.toml"), c.bytes);
    EXPECT_FALSE(fs::exists(home / ".codex/.tamri-configured"));
  }
}

TEST(CodexSetup, RestoreCopyFailureLeavesExportAndMarker) {
  TempHome home;
  write_file(home / ".codex/config.toml.bak-1700000001", "model = \"mine\"\n");
  // config.toml is a directory, so bringing the backup back fails. Finding ~/.zshenv and the
  // marker intact shows restore stops there before touching either.
  fs::create_directory(home / ".codex/config.toml");
  write_file(home / ".zshenv", key_line);
  write_file(home / ".codex/.tamri-configured", "1");
  auto a = call_command("restore");
  ASSERT_FALSE(a.ok);
  auto e = nlohmann::json::parse(a.text);
  EXPECT_EQ(e["code"], "io");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("文件操作失败："));
  EXPECT_EQ(read_file(home / ".zshenv"), key_line);
  EXPECT_TRUE(fs::exists(home / ".codex/.tamri-configured"));
}

// The copies restore keeps in ~/.codex of a config.toml it replaced or
// removed, by name.
std::map<std::string, std::string> kept_copies(const TempHome& home) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home / ".codex", ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("config.toml.replaced-")) out[name] = read_file(e.path());
  }
  return out;
}

// Tells a removed config.toml apart from an empty one.
std::optional<std::string> config_if_any(const TempHome& home) {
  if (!fs::exists(home / ".codex/config.toml")) return std::nullopt;
  return read_file(home / ".codex/config.toml");
}

void append_file(const fs::path& p, const std::string& bytes) { write_file(p, read_file(p) + bytes); }

// An extra table that neither a backup nor configure could give back.
const std::string later_table = "\n[mcp_servers.later]\ncommand = \"npx\"\nargs = [\"-y\", \"later\"]\n";

// Restore brings back what it always did; whatever it would destroy that no
// backup or configure run gives back is kept beside, byte for byte.
TEST(CodexSetup, RestoreKeepsACopyOfWhatItWouldDestroy) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // config.toml before configure
    std::function<void(const TempHome&)> after_configure;
    std::optional<std::string> restored;  // nullopt: removed
    // Whether restore must keep exactly one replaced-* copy of the config as it stood just before
    // restore.
    bool copy;
  } cases[] = {
      {"user's file, untouched", foreign_config, [](const TempHome&) {}, foreign_config, false},
      {"no file before, untouched", std::nullopt, [](const TempHome&) {}, std::nullopt, false},
      {"a table added after configure", foreign_config,
       [](const TempHome& h) { append_file(h / ".codex/config.toml", later_table); }, foreign_config, true},
      {"a table added, no backup", std::nullopt,
       [](const TempHome& h) { append_file(h / ".codex/config.toml", later_table); }, std::nullopt, true},
      {"the model set after configure", foreign_config,
       [](const TempHome&) {
         // set_model changes the config that configure wrote, so restore must keep a copy of it.
         ASSERT_TRUE(call_command("set_model", {{"model", "o4"}}).ok);
       },
       foreign_config, true},
      {"restored twice", "model=\"v1\"\n", [](const TempHome&) { ASSERT_TRUE(call_command("restore").ok); },
       "model=\"v1\"\n", false},
      {"edited after a restore, restored again", "model=\"v1\"\n",
       [](const TempHome& h) {
         // The first restore brings back v1 from the backup, and v2 then replaces it. The restore
         // under test brings back v1 again and keeps v2 as the copy.
         ASSERT_TRUE(call_command("restore").ok);
         write_file(h / ".codex/config.toml", "model=\"v2\"\n");
       },
       "model=\"v1\"\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    if (c.before) write_file(home / ".codex/config.toml", *c.before);
    ASSERT_TRUE(configure_with_key("sk-1").ok());
    c.after_configure(home);
    // Captured after the change and before restore; this is what a kept copy must hold.
    const std::string replaced = read_file(home / ".codex/config.toml");

    auto a = call_command("restore");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(config_if_any(home), c.restored);
    auto copies = kept_copies(home);
    if (c.copy) {
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(copies.begin()->second, replaced);
      // "config.toml.replaced-" is 21 characters long, so substr(21) is the suffix, which must be
      // all digits.
      EXPECT_TRUE(text::all_digits(copies.begin()->first.substr(21))) << copies.begin()->first;
    } else {
      EXPECT_TRUE(copies.empty()) << copies.begin()->first;
    }
    // The copy never becomes what a later restore brings back.
    auto again = call_command("restore");
    ASSERT_TRUE(again.ok) << again.text;
    // The second restore answers the same, gives the same config and adds no copy.
    EXPECT_EQ(again.text, a.text);
    EXPECT_EQ(config_if_any(home), c.restored);
    EXPECT_EQ(kept_copies(home), copies);
  }
}

TEST(CodexSetup, RestoreNeverOverwritesAnEarlierCopy) {
  TempHome home;
  write_file(home / ".codex/config.toml", foreign_config);
  // Names of this second and the next few are taken already.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::map<std::string, std::string> expected;
  for (auto s = now; s < now + 4; ++s) {
    std::string name = "config.toml.replaced-" + std::to_string(s);
    write_file(home / ".codex" / name, "earlier " + name + "\n");
    expected[name] = "earlier " + name + "\n";
  }
  std::vector<std::string> lost;
  // Two rounds of configure, an added table, then restore; each round must add one copy holding
  // that round's config.
  for (const char* table : {"\n[mcp_servers.a]\ncommand = \"a\"\n", "\n[mcp_servers.b]\ncommand = \"b\"\n"}) {
    ASSERT_TRUE(configure_with_key("sk-1").ok());
    append_file(home / ".codex/config.toml", table);
    lost.push_back(read_file(home / ".codex/config.toml"));
    ASSERT_TRUE(call_command("restore").ok);
    EXPECT_EQ(read_file(home / ".codex/config.toml"), foreign_config);
  }
  auto copies = kept_copies(home);
  std::vector<std::string> added;
  for (const auto& [name, bytes] : copies) {
    auto old = expected.find(name);
    if (old == expected.end())
      added.push_back(bytes);
    else
      EXPECT_EQ(bytes, old->second) << name;
  }
  // Four earlier copies plus one per round gives six.
  EXPECT_EQ(copies.size(), expected.size() + 2);
  std::sort(added.begin(), added.end());
  std::sort(lost.begin(), lost.end());
  // Sorting both sides compares the added copies with the lost contents, whatever names they got.
  EXPECT_EQ(added, lost);
}

// The copy comes first: when it cannot be kept, restore changes nothing.
TEST(CodexSetup, RestoreStopsWhenItCannotKeepTheCopy) {
  // Each case blocks keeping the copy in a different way: a read-only ~/.codex where the copy
  // would be created, or a write-only config.toml that cannot be read.
  struct Case {
    const char* name;
    // Makes the file configure then writes through (config.toml or the
    // file it links to).
    std::function<fs::path(const TempHome&)> make;
    std::function<void(const TempHome&)> block;
    std::function<void(const TempHome&)> unblock;
  } cases[] = {
      {"~/.codex read-only, config.toml a link to a file elsewhere",
       [](const TempHome& h) {
         write_file(h / "dotfiles/codex.toml", foreign_config);
         fs::create_directories(h / ".codex");
         fs::create_symlink(h / "dotfiles/codex.toml", h / ".codex/config.toml");
         // Returns the link target, so the later checks read the real file behind config.toml.
         return h / "dotfiles/codex.toml";
       },
       [](const TempHome& h) { fs::permissions(h / ".codex", fs::perms(0500)); },
       [](const TempHome& h) { fs::permissions(h / ".codex", fs::perms(0700)); }},
      {"config.toml cannot be read",
       [](const TempHome& h) {
         write_file(h / ".codex/config.toml", foreign_config);
         return h / ".codex/config.toml";
       },
       [](const TempHome& h) { fs::permissions(h / ".codex/config.toml", fs::perms(0200)); },
       [](const TempHome& h) { fs::permissions(h / ".codex/config.toml", fs::perms(0600)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path file = c.make(home);
    ASSERT_TRUE(configure_with_key("sk-1").ok());
    // The foreign config was backed up, so restore has something to bring back, and it must first
    // keep a copy of the added table.
    ASSERT_EQ(backups(home).size(), 1u);
    append_file(file, later_table);
    const std::string before = read_file(file);
    const std::string zshenv = read_file(home / ".zshenv");
    c.block(home);
    {
      test::PermissionBitsApply bits;
      ASSERT_TRUE(bits.effective());
      auto a = call_command("restore");
      ASSERT_FALSE(a.ok) << a.text;
      EXPECT_EQ(a.code(), "io");
      EXPECT_TRUE(a.message().starts_with("文件操作失败：Permission denied")) << a.message();
    }
    // Access is given back before the checks, since the blocked file or directory could not
    // otherwise be read.
    c.unblock(home);
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(read_file(home / ".zshenv"), zshenv);
    EXPECT_TRUE(fs::exists(home / ".codex/.tamri-configured"));
    EXPECT_TRUE(kept_copies(home).empty());
  }
}

TEST(CodexSetup, SyncCommandsThroughTheDispatcher) {
  TempHome home;
  auto d = call_command("detect_config_state");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(nlohmann::json::parse(d.text), state_json(false, false, false));

  // The model before any set_model call.
  EXPECT_EQ(call_command("get_model").text, "\"gpt-5.6-luna\"");
  // Surrounding spaces are trimmed, and success answers JSON null.
  auto set = call_command("set_model", {{"model", " o3 "}});
  ASSERT_TRUE(set.ok);
  EXPECT_EQ(set.text, "null");
  EXPECT_EQ(call_command("get_model").text, "\"o3\"");

  // A missing model or a non-string one is rejected with a plain JSON string, not a code and
  // message object, and the stored model stays o3.
  for (auto args : {nlohmann::json::object(), nlohmann::json{{"model", 5}}}) {
    auto bad = call_command("set_model", args);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(nlohmann::json::parse(bad.text).is_string()) << bad.text;
  }
  EXPECT_EQ(call_command("get_model").text, "\"o3\"");

  fs::remove_all(home / ".codex");
  // A regular file where the ~/.codex directory belongs makes set_model fail with an io code.
  write_file(home / ".codex", "a file where the directory goes");
  auto failed = call_command("set_model", {{"model", "m"}});
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(nlohmann::json::parse(failed.text)["code"], "io");
}

}  // namespace
}  // namespace tamri::codex
