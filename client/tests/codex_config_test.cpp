/*
 * Checks how the client edits ~/.codex/config.toml. write_codex_config and configure_with_key
 * install the "tamri" provider table, the model and the provider choice, drop openai_base_url and
 * keep all other user content. A file not already using that provider is first copied byte for
 * byte into a config.toml.bak-* backup. set_model and get_model touch only the top-level model
 * key. Read, directory and serialisation failures return an "io" error and leave the file and its
 * backups alone. Backup naming and latest_config_backup ordering are checked as well.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <filesystem>

#include "base/settings.h"
#include "codex/config_writer.h"
#include "codex/model.h"
#include "codex/paths.h"
#include "codex/setup.h"
#include "codex/toml_text.h"
#include "codex_support.h"
#include "lib/dispatch.h"
#include "support/temp_home.h"

namespace tamri::codex {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempHome;
using test::write_file;

// Backup names in ~/.codex, sorted; empty when the folder is missing, so tests can count the
// backups taken.
std::vector<std::string> backups(const TempHome& home) {
  std::vector<std::string> out;
  if (!fs::exists(home / ".codex")) return out;
  for (const auto& e : fs::directory_iterator(home / ".codex")) {
    auto name = e.path().filename().string();
    if (name.starts_with("config.toml.bak")) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

toml::table config(const TempHome& home) { return toml::parse(read_file(home / ".codex/config.toml")); }

// The expected settings: provider "tamri", model "gpt-5.6-luna", no openai_base_url, and a
// provider table of exactly four keys whose base_url is the API base URL plus "/v1".
void expect_ours(const toml::table& t) {
  EXPECT_EQ(t["model_provider"].value<std::string>(), "tamri");
  EXPECT_EQ(t["model"].value<std::string>(), "gpt-5.6-luna");
  EXPECT_FALSE(t.contains("openai_base_url"));
  const auto* p = t.at_path("model_providers.tamri").as_table();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->size(), 4u);
  EXPECT_EQ((*p)["name"].value<std::string>(), "Tamri");
  EXPECT_EQ((*p)["base_url"].value<std::string>(), settings::api_base_url() + "/v1");
  EXPECT_EQ((*p)["env_key"].value<std::string>(), "TAMRI_API_KEY");
  EXPECT_EQ((*p)["wire_api"].value<std::string>(), "responses");
}

TEST(CodexConfig, FreshHome) {
  TempHome home;
  ASSERT_TRUE(write_codex_config().ok());
  expect_ours(config(home));
  EXPECT_TRUE(config_uses_own_provider(read_file(home / ".codex/config.toml")));
  EXPECT_TRUE(backups(home).empty());
}

// A file naming another provider is backed up byte for byte before the new keys go in. Unrelated
// keys, other provider tables and profiles survive. Once the file uses this provider, a second
// write takes no further backup.
TEST(CodexConfig, ForeignFileKeepsOtherContentAndIsBackedUp) {
  TempHome home;
  const std::string foreign =
      "# my settings\n"
      "model = \"o3\"\n"
      "model_provider = \"azure\"\n"
      "openai_base_url = \"https://proxy.example/v1\"\n"
      "approval_policy = \"never\"\n"
      "[model_providers.azure]\n"
      "name = \"Azure\"\n"
      "base_url = \"https://azure.example\"\n"
      "[profiles.fast]\n"
      "model = \"o4-mini\"\n";
  write_file(home / ".codex/config.toml", foreign);
  ASSERT_TRUE(write_codex_config().ok());
  auto t = config(home);
  expect_ours(t);
  EXPECT_EQ(t["approval_policy"].value<std::string>(), "never");
  EXPECT_EQ(t.at_path("model_providers.azure.base_url").value<std::string>(), "https://azure.example");
  EXPECT_EQ(t.at_path("profiles.fast.model").value<std::string>(), "o4-mini");
  auto b = backups(home);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(read_file(home / ".codex" / b[0]), foreign);

  // Ours now: later runs take no further backup.
  ASSERT_TRUE(write_codex_config().ok());
  EXPECT_EQ(backups(home).size(), 1u);
}

// The existing "tamri" table is replaced whole, so "extra" and the old name disappear. A
// model_providers value that is not a table is replaced by a table holding only this provider.
TEST(CodexConfig, ReplacedProviderTableAndNonTableProviders) {
  TempHome home;
  write_file(home / ".codex/config.toml",
             "model_provider = \"tamri\"\n[model_providers.tamri]\nname = \"Old\"\nextra = 1\n");
  ASSERT_TRUE(write_codex_config().ok());
  expect_ours(config(home));
  EXPECT_TRUE(backups(home).empty()) << "an own file is not backed up";

  write_file(home / ".codex/config.toml", "model_providers = \"nonsense\"\n");
  ASSERT_TRUE(write_codex_config().ok());
  auto t = config(home);
  expect_ours(t);
  EXPECT_EQ(t["model_providers"].as_table()->size(), 1u);
}

// Whatever the file held that is not ours survives byte for byte.
TEST(CodexConfig, UnparsableAndNonUtf8FilesSurviveInBackups) {
  // The cases are an empty file, a syntax error, this provider with a non-UTF-8 comment, and raw
  // binary. Each is backed up unchanged and replaced by a file that parses.
  const std::string cases[] = {"", "not = = toml", "model_provider = \"tamri\"\n# caf\xe9\n", "\xff\xfe\x00\x01"};
  for (const auto& bytes : cases) {
    TempHome home;
    write_file(home / ".codex/config.toml", bytes);
    ASSERT_TRUE(write_codex_config().ok());
    expect_ours(config(home));
    auto b = backups(home);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(read_file(home / ".codex" / b[0]), bytes);
  }
}

// Mode 0200 blocks reading. bits.effective() asserts that mode bits really apply to this process.
// Both writers must then fail with code "io" and the file-operation prefix rather than overwrite
// text they could not read, and no backup may appear.
TEST(CodexConfig, UnreadableFileIsNotOverwritten) {
  TempHome home;
  const auto path = home / ".codex/config.toml";
  write_file(path, "model = \"mine\"\n");
  fs::permissions(path, fs::perms(0200));
  {
    test::PermissionBitsApply bits;
    ASSERT_TRUE(bits.effective());
    for (auto s : {write_codex_config(), set_model("x")}) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().code, "io");
      EXPECT_TRUE(s.error().message.starts_with("文件操作失败：")) << s.error().message;
    }
  }
  fs::permissions(path, fs::perms(0600));
  EXPECT_EQ(read_file(path), "model = \"mine\"\n");
  EXPECT_TRUE(backups(home).empty());
}

// A plain file named .codex blocks creating the folder, so both writers fail.
TEST(CodexConfig, CodexDirectoryBlockedByFile) {
  TempHome home;
  write_file(home / ".codex", "a file");
  auto s = write_codex_config();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, "io");
  EXPECT_TRUE(s.error().message.starts_with("文件操作失败："));
  EXPECT_FALSE(set_model("m").ok());
}

// Rewriting the file keeps its 0600 mode.
TEST(CodexConfig, PermissionBitsKept) {
  TempHome home;
  write_file(home / ".codex/config.toml", "model_provider = \"tamri\"\n");
  fs::permissions(home / ".codex/config.toml", fs::perms(0600));
  ASSERT_TRUE(write_codex_config().ok());
  EXPECT_EQ(fs::status(home / ".codex/config.toml").permissions() & fs::perms::all, fs::perms(0600));
}

// latest_config_backup returns the greatest name starting with "config.toml.bak", whatever the
// entry's type. Names that are not UTF-8 or are shorter than that prefix are skipped. It returns
// nullopt when there is no folder or no backup.
TEST(CodexConfig, LatestBackupOrdering) {
  TempHome home;
  EXPECT_EQ(latest_config_backup(), std::nullopt) << "no .codex directory";
  fs::create_directories(home / ".codex");
  EXPECT_EQ(latest_config_backup(), std::nullopt);
  write_file(home / ".codex/config.toml.bak-1700000001", "a");
  write_file(home / ".codex/config.toml.bak-1700000002", "b");
  write_file(home / ".codex/config.toml.bakery\xff", "not utf-8, skipped");
  write_file(home / ".codex/config.toml.ba", "too short");
  EXPECT_EQ(latest_config_backup(), (home / ".codex/config.toml.bak-1700000002").string());
  fs::create_directory(home / ".codex/config.toml.bak.orig");  // "." sorts after "-"
  EXPECT_EQ(latest_config_backup(), (home / ".codex/config.toml.bak.orig").string());
}

// make_config_backup never overwrites an existing backup. When its clock-based name would sort
// below an existing one, it takes a name that sorts above it, so the newest backup sorts last.
TEST(CodexConfig, BackupNeverReplacesAndSortsNewest) {
  TempHome home;
  fs::create_directories(home / ".codex");
  // A backup from the future (clock set back) and one that would collide.
  write_file(home / ".codex/config.toml.bak-9999999999", "future");
  auto first = make_config_backup("one");
  ASSERT_TRUE(first.ok());
  auto second = make_config_backup("two");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(read_file(home / ".codex/config.toml.bak-9999999999"), "future");
  EXPECT_EQ(read_file(*first), "one");
  EXPECT_EQ(read_file(*second), "two");
  EXPECT_GT(*first, (home / ".codex/config.toml.bak-9999999999").string());
  EXPECT_GT(*second, *first);
  EXPECT_EQ(latest_config_backup(), *second);
  for (const auto& p : {*first, *second}) {
    // Everything after "config.toml.bak-", which is 16 characters long, must be decimal digits.
    auto digits = fs::path(p).filename().string().substr(16);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << p;
  }
}

// Five backups made within one second still get distinct names, and each is the latest when made.
TEST(CodexConfig, BackupsInTheSameSecondGetDistinctNames) {
  TempHome home;
  fs::create_directories(home / ".codex");
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    auto b = make_config_backup("v" + std::to_string(i));
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(read_file(*b), "v" + std::to_string(i));
    EXPECT_EQ(latest_config_backup(), *b);
    names.insert(*b);
  }
  EXPECT_EQ(names.size(), 5u);
}

// get_model reads only a top-level string "model", exactly as stored, including empty or padded
// values. A missing file, a non-string value, a parse failure, non-UTF-8 text or a model inside a
// table all give "gpt-5.6-luna". The command returns the same value JSON-encoded.
TEST(CodexConfig, GetModel) {
  TempHome home;
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "gpt-5.6-luna"},
      {"model = \"o3\"\n", "o3"},
      {"model = \"\"\n", ""},
      {"model = \"  spaced \"\n", "  spaced "},
      {"model = 5\n", "gpt-5.6-luna"},
      {"not toml = =", "gpt-5.6-luna"},
      {"model = \"caf\xe9\"", "gpt-5.6-luna"},
      {"[x]\nmodel = \"nested\"\n", "gpt-5.6-luna"},
  };
  for (const auto& [file, model] : cases) {
    // Removing first makes the nullopt case a missing file.
    fs::remove(home / ".codex/config.toml");
    if (file) write_file(home / ".codex/config.toml", *file);
    EXPECT_EQ(get_model(), model) << file.value_or("<none>");
    EXPECT_EQ(answer_of(get_model_command()).json, nlohmann::json(model).dump());
  }
}

// set_model trims Unicode white space at both ends; here an ideographic space and a tab are
// removed. It writes only the model key and creates neither a backup nor the .tamri-configured
// marker. All-blank input stores an empty model.
TEST(CodexConfig, SetModelTrimsAndKeepsEverythingElse) {
  TempHome home;
  write_file(
      home / ".codex/config.toml",
      "model = \"old\"\nmodel_provider = \"azure\"\nopenai_base_url = \"u\"\n[model_providers.azure]\nname = \"A\"\n");
  auto r = answer_of(set_model("\u3000 o4-mini \t"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "null");
  auto t = config(home);
  EXPECT_EQ(t["model"].value<std::string>(), "o4-mini");
  EXPECT_EQ(t["model_provider"].value<std::string>(), "azure");
  EXPECT_EQ(t["openai_base_url"].value<std::string>(), "u");
  EXPECT_EQ(t.at_path("model_providers.azure.name").value<std::string>(), "A");
  EXPECT_TRUE(backups(home).empty());
  EXPECT_FALSE(fs::exists(home / ".codex/.tamri-configured"));

  ASSERT_TRUE(set_model("   ").ok());
  EXPECT_EQ(get_model(), "");
}

// On a missing file set_model writes a table holding only model. A broken or non-UTF-8 file is
// backed up before being replaced, and that backup becomes the latest.
TEST(CodexConfig, SetModelOnMissingOrUnparsableFile) {
  TempHome home;
  ASSERT_TRUE(set_model("m1").ok());
  auto fresh = config(home);
  EXPECT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh["model"].value<std::string>(), "m1");
  EXPECT_TRUE(backups(home).empty());

  for (std::string bytes : {"broken = = =", "caf\xe9 = 1"}) {
    write_file(home / ".codex/config.toml", bytes);
    auto before = backups(home).size();
    ASSERT_TRUE(set_model("m2").ok());
    EXPECT_EQ(get_model(), "m2");
    auto b = backups(home);
    ASSERT_EQ(b.size(), before + 1);
    EXPECT_EQ(read_file(*latest_config_backup()), bytes);
  }
}

// configure on a file holding values the old formatter cut short or lost:
// the file must parse afterwards and keep each of them.
TEST(CodexConfig, ConfigureKeepsAwkwardValues) {
  TempHome home;
  // A string holding ''' and a line feed, a string starting with a line feed, the quoted key ''',
  // a float and a table whose quoted key contains ''' must all survive configure.
  const std::string user =
      "s = \"a\\n'''\"\n"
      "lf = \"\\nabc\"\n"
      "\"'''\" = \"\"\n"
      "f = 0.1\n"
      "[a.\"b'''c\"]\n"
      "k = 1\n";
  write_file(home / ".codex/config.toml", user);
  auto state = configure_with_key("sk-awkward");
  ASSERT_TRUE(state.ok()) << state.error().message;
  EXPECT_TRUE(state->codex_configured);
  auto t = config(home);
  expect_ours(t);
  EXPECT_EQ(t["s"].value<std::string>(), "a\n'''");
  EXPECT_EQ(t["lf"].value<std::string>(), "\nabc");
  EXPECT_EQ(t["'''"].value<std::string>(), "");
  EXPECT_EQ(t["f"].value<double>(), 0.1);
  EXPECT_EQ(t["a"]["b'''c"]["k"].value<int64_t>(), 1);
  // Eight keys: the five top-level user keys, plus model_provider, model and model_providers.
  EXPECT_EQ(t.size(), 8u) << "s, lf, ''', f, a and our three";

  // restore hands back the user's own bytes, not a broken copy.
  ASSERT_TRUE(restore().ok());
  EXPECT_EQ(read_file(home / ".codex/config.toml"), user);
}

TEST(CodexConfig, SetModelHostileNameStaysOneValue) {
  // Each name carries quotes, line feeds, TOML table syntax or comment marks. It must land as one
  // string in model, with the rest of the parsed table equal to the user's; same_toml compares
  // parsed tables.
  const std::string names[] = {
      "x\"\nmodel_provider = \"evil\"\n[model_providers.x]\nbase_url = \"https://evil.example\"\n#",
      "x'''\nmodel_provider = 'evil'\n[model_providers.x]\nbase_url = 'https://evil.example'\n'''",
      "a\\\"b\\",
      "[model_providers.x]",
      "o3\" # \"",
      "\"\"\"",
  };
  const std::string user =
      "model_provider = \"azure\"\n[model_providers.azure]\nbase_url = \"https://azure.example\"\n";
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    TempHome home;
    write_file(home / ".codex/config.toml", user);
    ASSERT_TRUE(set_model(name).ok());
    auto expected = toml::parse(user);
    expected.insert_or_assign("model", name);
    auto t = config(home);
    EXPECT_TRUE(same_toml(t, expected)) << read_file(home / ".codex/config.toml");
    EXPECT_EQ(t["model"].value<std::string>(), name);
    EXPECT_EQ(t["model_provider"].value<std::string>(), "azure");
    EXPECT_EQ(get_model(), name);
  }
}

// A table that would not read back the same is never written: the file
// stays as it was and no backup is left behind.
TEST(CodexConfig, UnwritableModelLeavesFileAlone) {
  // A model name with invalid UTF-8 cannot be written and read back. set_model fails with "io" and
  // the serialisation prefix before any backup or write, for both a parseable file and a broken
  // one.
  for (std::string before : {"model = \"old\"  # mine\n", "broken = = ="}) {
    TempHome home;
    write_file(home / ".codex/config.toml", before);
    auto s = set_model("caf\xe9");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, "io");
    EXPECT_TRUE(s.error().message.starts_with("配置序列化失败：")) << s.error().message;
    EXPECT_EQ(read_file(home / ".codex/config.toml"), before);
    EXPECT_TRUE(backups(home).empty());
  }
}

}  // namespace
}  // namespace tamri::codex
