// Hostile or unlucky files in the home folder: FIFOs, devices, huge files,
// deep JSON, planted links, stale temporary copies, folders that refuse new
// names. Nothing hangs, nothing grows without end, nothing outside the files
// we own is written, and a failed configure puts back what it found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "auth/store.h"
#include "base/files.h"
#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/env_export.h"
#include "codex/files.h"
#include "codex/model.h"
#include "codex/setup.h"
#include "codex_support.h"
#include "support/temp_home.h"

namespace tamri::test {
namespace {

namespace fs = std::filesystem;

const std::string foreign_config = "model = \"o3\"\n[mcp_servers.mine]\ncommand = \"mine\"\n";
const std::string our_config = "model_provider = \"tamri\"\n[mcp_servers.mine]\ncommand = \"mine\"\n";
const std::string zshenv_text = "export PATH=/opt/bin:$PATH\n";

mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A PID that is certainly not running: a child that has exited and been reaped.
pid_t dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// --- What each place does with a file it cannot read ---------------------

// One of the files we read, and what a read failure must look like there.
struct Place {
  const char* name;
  const char* rel;  // below the home folder
  std::function<void(const TempHome&)> prepare;
  std::function<void(const TempHome&)> check;
};

bool is_io_error(const ApiError& e) { return e.code == "io" && e.message.starts_with("文件操作失败："); }

std::vector<Place> places() {
  return {
      {"auth.json", ".tamri/auth.json", [](const TempHome&) {},
       [](const TempHome& home) {
         // Loads as the empty store; the next save replaces it.
         EXPECT_EQ(auth::load_auth_store(), auth::AuthStore{});
         EXPECT_EQ(call_command("stored_user").text, "null");
         ASSERT_TRUE(auth::save_token("t-new").ok());
         EXPECT_EQ(auth::load_auth_store().token, "t-new");
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home / ".tamri/auth.json")));
       }},
      {"config.toml", ".codex/config.toml", [](const TempHome&) {},
       [](const TempHome& home) {
         EXPECT_FALSE(codex::detect_config_state()->codex_configured);
         EXPECT_EQ(codex::get_model(), "gpt-5.6-luna");
         auto r = codex::configure_with_key("sk-1");
         ASSERT_FALSE(r.ok());
         EXPECT_TRUE(is_io_error(r.error())) << r.error().message;
         EXPECT_FALSE(fs::exists(home / ".zshenv"));
         EXPECT_FALSE(codex::set_model("m").ok());
       }},
      {".zshenv", ".zshenv", [](const TempHome&) {},
       [](const TempHome& home) {
         EXPECT_FALSE(codex::detect_config_state()->env_key_set);
         auto r = codex::configure_with_key("sk-1");
         ASSERT_FALSE(r.ok());
         EXPECT_TRUE(is_io_error(r.error())) << r.error().message;
         // The configuration written before the export is taken back.
         EXPECT_FALSE(fs::exists(home / ".codex/config.toml"));
       }},
      {"newest backup", ".codex/config.toml.bak-9999999999",
       [](const TempHome& home) {
         fs::create_directories(home / ".codex");
         write_file(home / ".codex/config.toml", our_config);
         write_file(home / ".codex/.tamri-configured", "1");
         write_file(home / ".zshenv", "export TAMRI_API_KEY=\"sk-1\"\n");
       },
       [](const TempHome& home) {
         // A backup that cannot be copied: restore rejects and leaves the rest.
         auto r = codex::restore();
         ASSERT_FALSE(r.ok());
         EXPECT_TRUE(is_io_error(r.error())) << r.error().message;
         EXPECT_EQ(read_file(home / ".codex/config.toml"), our_config);
         EXPECT_TRUE(fs::exists(home / ".codex/.tamri-configured"));
         EXPECT_TRUE(codex::detect_config_state()->env_key_set);
       }},
  };
}

// Makes the hostile file at `path`.
using Plant = std::function<void(const fs::path& path, const Place& place)>;

void each_place(const Plant& plant) {
  for (const auto& place : places()) {
    SCOPED_TRACE(place.name);
    TempHome home;
    place.prepare(home);
    fs::create_directories((home / place.rel).parent_path());
    plant(home / place.rel, place);
    place.check(home);
  }
}

TEST(HostileFiles, FifoIsAReadFailureAndNeverBlocks) {
  each_place([](const fs::path& path, const Place&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); });
}

TEST(HostileFiles, DeviceIsAReadFailure) {
  each_place([](const fs::path& path, const Place&) { fs::create_symlink("/dev/zero", path); });
}

// A file one byte over its cap, whose text would otherwise be taken.
TEST(HostileFiles, FileOverItsCapIsAReadFailure) {
  each_place([](const fs::path& path, const Place& place) {
    std::string name = place.name;
    std::string text;
    std::size_t cap = codex::max_file_bytes;
    if (name == "auth.json") {
      text = "{\"token\":\"t-old\"}";
      cap = files::mib;
    } else if (name == ".zshenv") {
      text = "export TAMRI_API_KEY=\"sk-old\"\n#";
    } else {
      text = foreign_config + "#";
    }
    text.resize(cap + 1, name == "auth.json" ? ' ' : 'x');
    write_file(path, text);
  });
}

TEST(HostileFiles, SavedLoginAtItsCapStillLoads) {
  TempHome home;
  std::string text = "{\"token\":\"t-cap\"}";
  text.resize(files::mib, ' ');
  fs::create_directories(home / ".tamri");
  write_file(home / ".tamri/auth.json", text);
  EXPECT_EQ(auth::load_auth_store().token, "t-cap");
}

// --- The saved login's text -----------------------------------------------

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(HostileFiles, SavedLoginTextRules) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> token;  // nullopt: loads as the empty store
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"token\":\"t\"}", std::nullopt},
      {"blanks before and after", " \t\r\n{\"token\":\"t\"} \t\r\n", "t"},
      {"subscription 100,000 deep", "{\"token\":\"t\",\"subscription\":" + nested(100000) + "}", std::nullopt},
      {"subscription within the depth bound", "{\"token\":\"t\",\"subscription\":" + nested(200) + "}", "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    fs::create_directories(home / ".tamri");
    write_file(home / ".tamri/auth.json", c.text);
    EXPECT_EQ(auth::load_auth_store().token, c.token);
    // The commands that read the saved subscription answer, not crash.
    EXPECT_EQ(call_command("stored_user").ok, true);
    EXPECT_TRUE(call_command("logout").ok);
    EXPECT_EQ(auth::load_auth_store().token, std::nullopt);
  }
}

// --- Writing ----------------------------------------------------------------

TEST(HostileFiles, PlantedMarkerLinkNeverWritesItsTarget) {
  TempHome home;
  const std::string victim_text = "the user's own file\n";
  write_file(home / "victim.txt", victim_text);
  fs::create_directories(home / ".codex");
  fs::create_symlink(home / "victim.txt", home / ".codex/.tamri-configured");
  ASSERT_TRUE(codex::configure_with_key("sk-1").ok());
  EXPECT_EQ(read_file(home / "victim.txt"), victim_text);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home / ".codex/.tamri-configured")));
  EXPECT_EQ(read_file(home / ".codex/.tamri-configured"), "1");
}

TEST(HostileFiles, LinkedSavedLoginIsWrittenThroughTheLink) {
  TempHome home;
  fs::create_directories(home / "dotfiles");
  fs::create_directories(home / ".tamri");
  write_file(home / "dotfiles/auth.json", "{}");
  fs::create_symlink("../dotfiles/auth.json", home / ".tamri/auth.json");
  ASSERT_TRUE(auth::save_token("t-linked").ok());
  EXPECT_TRUE(fs::is_symlink(home / ".tamri/auth.json"));
  EXPECT_EQ(auth::decode_auth_store(read_file(home / "dotfiles/auth.json"))->token, "t-linked");
  EXPECT_EQ(mode_of(home / "dotfiles/auth.json"), 0600u);
  auth::clear_token();
  EXPECT_EQ(auth::load_auth_store().token, std::nullopt);
  EXPECT_TRUE(fs::is_symlink(home / ".tamri/auth.json"));
}

// ~/.tamri refuses new names but auth.json itself may be written: sign-out
// must still take the token off the disk.
TEST(HostileFiles, SignOutWorksWhereOnlyTheFileIsWritable) {
  TempHome home;
  auth::AuthStore s;
  s.token = "t-signed-in";
  s.refresh_cookie = "c-1";
  s.username_map = "a@example.com::alice";
  ASSERT_TRUE(auth::save_auth_store(s).ok());
  fs::permissions(home / ".tamri", fs::perms(0500));
  {
    PermissionBitsApply bits;
    ASSERT_TRUE(bits.effective());
    ASSERT_TRUE(call_command("logout").ok);
    auto after = auth::load_auth_store();
    EXPECT_EQ(after.token, std::nullopt);
    EXPECT_EQ(after.refresh_cookie, std::nullopt);
    EXPECT_EQ(after.username_map, "a@example.com::alice");
    ASSERT_TRUE(auth::save_token("t-again").ok());
    EXPECT_EQ(auth::load_auth_store().token, "t-again");
  }
  fs::permissions(home / ".tamri", fs::perms(0700));
  EXPECT_EQ(mode_of(home / ".tamri/auth.json"), 0600u);
}

TEST(HostileFiles, NewFilesAndTemporaryCopiesAreOwnerOnly) {
  TempHome home;
  auto tmp = files::write_temp_beside((home / "secret").string(), "key", std::nullopt);
  ASSERT_TRUE(tmp.ok());
  EXPECT_EQ(mode_of(*tmp), 0600u);

  // A new .zshenv holds the key: owner only. An existing one keeps its bits.
  ASSERT_TRUE(codex::write_env_export("sk-1").ok());
  EXPECT_EQ(mode_of(home / ".zshenv"), 0600u);
  write_file(home / ".zshenv", zshenv_text);
  fs::permissions(home / ".zshenv", fs::perms(0640));
  ASSERT_TRUE(codex::write_env_export("sk-2").ok());
  EXPECT_EQ(mode_of(home / ".zshenv"), 0640u);
}

TEST(HostileFiles, StaleTemporaryCopiesOfDeadWritersAreSwept) {
  TempHome home;
  const std::string dead = std::to_string(dead_pid());
  const std::string alive = std::to_string(::getppid());
  fs::create_directories(home / ".tamri");
  fs::create_directories(home / ".codex");
  struct Case {
    std::string rel;
    bool swept;
  } cases[] = {
      {".tamri/.auth.json.tmp-" + dead + "-0", true},
      {".tamri/.auth.json.tmp-" + alive + "-0", false},  // its writer may still rename it
      {".tamri/.auth.json.tmp-notes", false},            // not one of ours
      {"..zshenv.tmp-" + dead + "-3", true},
      {".codex/.config.toml.tmp-" + dead + "-1", true},
      {".codex/.config.toml.bak-1000.tmp-" + dead + "-2", true},
      {".codex/.other.toml.tmp-" + dead + "-1", false},  // another program's file
  };
  for (const auto& c : cases) write_file(home / c.rel, "secret");
  ASSERT_TRUE(auth::save_token("t").ok());
  write_file(home / ".codex/config.toml", foreign_config);  // configure then takes a backup
  ASSERT_TRUE(codex::configure_with_key("sk-1").ok());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(home / c.rel), !c.swept) << c.rel;
}

// --- Nothing written past the read cap --------------------------------------

// `a = [{},{},…]` of about `bytes`: each empty table is written back wider.
std::string empty_tables(std::size_t bytes) {
  std::string text = "a = [{}";
  text.reserve(bytes);
  while (text.size() + 5 <= bytes) text += ",{}";
  return text + "]\n";
}

// A start-up file of `bytes` that holds our line with `key`, then a comment.
std::string zshenv_of(std::size_t bytes, const std::string& key) {
  std::string text = codex::own_export_line(key) + "#";
  text.resize(bytes - 1, 'x');
  return text + "\n";
}

// Every file under the home folder with its bytes, the lock file aside.
std::map<std::string, std::string> files_under(const fs::path& home) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(home))
    if (e.is_regular_file() && e.path().filename() != ".tamri.lock")
      out[fs::relative(e.path(), home).string()] = read_file(e.path());
  return out;
}

TEST(HostileFiles, TextPastTheReadCapIsNeverWritten) {
  const std::string new_key = "sk-" + std::string(40, 'k');
  const std::string zshenv = zshenv_of(codex::max_file_bytes - 8, "sk-old");
  // A literal string: each backslash is written back escaped.
  const std::string backslashes = "path = '" + std::string(codex::max_file_bytes - 1024, '\\') + "'\n";
  struct Case {
    const char* name;
    const char* rel;
    std::string text;
    std::function<Status()> write;
    std::string after_restore;
  } cases[] = {
      {"configure over 13 MiB of empty tables", ".codex/config.toml", empty_tables(13 * files::mib),
       []() -> Status {
         auto r = codex::configure_with_key("sk-1");
         return r ? ok_status() : Status(std::move(r).error());
       },
       empty_tables(13 * files::mib)},
      {"set_model on a path of backslashes near the cap", ".codex/config.toml", backslashes,
       [] { return codex::set_model("m"); }, backslashes},
      {"a longer key in a start-up file near the cap", ".zshenv", zshenv,
       [&] { return codex::write_env_export(new_key); }, zshenv.substr(codex::own_export_line("sk-old").size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    fs::create_directories((home / c.rel).parent_path());
    write_file(home / c.rel, c.text);
    const auto before = files_under(home.path());
    auto s = c.write();
    EXPECT_FALSE(s.ok());
    if (!s.ok()) {
      EXPECT_EQ(s.error().code, "io");
      EXPECT_EQ(s.error().message, "文件操作失败：写入后文件将超过 16 MiB，客户端无法再读取，未做任何修改");
    }
    // No backup, no temporary copy, no partial write.
    EXPECT_TRUE(files_under(home.path()) == before);
    ASSERT_TRUE(codex::restore().ok());
    EXPECT_TRUE(read_file(home / c.rel) == c.after_restore);
  }
}

TEST(HostileFiles, TextAtTheReadCapIsWrittenAndReadsBack) {
  TempHome home;
  // The new line is as long as the old one.
  write_file(home / ".zshenv", zshenv_of(codex::max_file_bytes, "sk-old"));
  ASSERT_TRUE(codex::write_env_export("sk-new").ok());
  EXPECT_EQ(fs::file_size(home / ".zshenv"), codex::max_file_bytes);
  EXPECT_TRUE(codex::detect_config_state()->env_key_set);
  ASSERT_TRUE(codex::restore().ok());
  EXPECT_FALSE(codex::detect_config_state()->env_key_set);
}

// A restore clears what killed writers left, even when it rewrites none of
// their files; only the names our writes make, and only regular files.
TEST(HostileFiles, RestoreRemovesTheTemporaryCopiesOfDeadWritersOnly) {
  TempHome home;
  const std::string dead = std::to_string(dead_pid());
  const std::string alive = std::to_string(::getppid());
  fs::create_directories(home / ".codex");
  write_file(home / "dotfiles/zsh.env", zshenv_text);
  fs::create_symlink(home / "dotfiles/zsh.env", home / ".zshenv");
  write_file(home / "precious", "the user's own\n");
  enum Kind { file, link, folder };
  struct Case {
    std::string rel;
    Kind kind;
    bool removed;
  } cases[] = {
      {"..zshenv.tmp-" + dead + "-1", file, true},
      {"dotfiles/.zsh.env.tmp-" + dead + "-2", file, true},  // saved through the link
      {".codex/..tamri-configured.tmp-" + dead + "-3", file, true},
      {".codex/.config.toml.tmp-" + dead + "-4", file, true},
      {".codex/.config.toml.bak-1000.tmp-" + dead + "-5", file, true},
      {".codex/.config.toml.replaced-1000-1.tmp-" + dead + "-6", file, true},
      {"..zshenv.tmp-" + alive + "-7", file, false},  // its writer may still rename it
      {".zshenv.tmp-" + dead + "-8", file, false},    // a copy of "zshenv", not ours
      {".codex/.config.toml.bakery.tmp-" + dead + "-9", file, false},
      {".codex/.config.toml.bak-1000.tmp-notes", file, false},
      {"..zshenv.tmp-" + dead + "-10", link, false},
      {".codex/.config.toml.tmp-" + dead + "-11", folder, false},
  };
  for (const auto& c : cases) {
    if (c.kind == file) write_file(home / c.rel, "export TAMRI_API_KEY=\"sk-1\"\n");
    if (c.kind == link) fs::create_symlink(home / "precious", home / c.rel);
    if (c.kind == folder) fs::create_directory(home / c.rel);
  }
  ASSERT_TRUE(codex::restore().ok());
  for (const auto& c : cases)
    EXPECT_EQ(fs::symlink_status(home / c.rel).type() != fs::file_type::not_found, !c.removed) << c.rel;
  EXPECT_EQ(read_file(home / "precious"), "the user's own\n");
  EXPECT_EQ(read_file(home / "dotfiles/zsh.env"), zshenv_text);
}

// --- configure's rollback ---------------------------------------------------

TEST(HostileFiles, FailedConfigurePutsBackExactlyWhatItFound) {
  struct Case {
    const char* name;
    std::optional<std::string> config;  // config.toml before; nullopt: none
    mode_t mode;
    std::vector<std::string> backups;  // older files beside it
  } cases[] = {
      {"ours with the user's own table, older backup", our_config, 0640, {"config.toml.bak-1000"}},
      {"ours, no backup at all", our_config, 0600, {}},
      {"foreign beside the user's .bak.orig", foreign_config, 0644, {"config.toml.bak.orig"}},
      {"no file", std::nullopt, 0, {"config.toml.bak-1000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    fs::create_directories(home / ".codex");
    for (const auto& b : c.backups) write_file(home / ".codex" / b, "model = \"from an old backup\"\n");
    if (c.config) {
      write_file(home / ".codex/config.toml", *c.config);
      fs::permissions(home / ".codex/config.toml", fs::perms(c.mode));
    }
    write_file(home / ".zshenv", zshenv_text);
    // The export step refuses a key with a line break, after config.toml was written.
    auto r = codex::configure_with_key("sk-1\nrm -rf ~");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_io_error(r.error())) << r.error().message;
    if (c.config) {
      EXPECT_EQ(read_file(home / ".codex/config.toml"), *c.config);
      EXPECT_EQ(mode_of(home / ".codex/config.toml"), c.mode);
    } else {
      EXPECT_FALSE(fs::exists(home / ".codex/config.toml"));
    }
    EXPECT_EQ(read_file(home / ".zshenv"), zshenv_text);
    EXPECT_FALSE(fs::exists(home / ".codex/.tamri-configured"));
  }
}

TEST(HostileFiles, FailedMarkerPutsTheShellFileBackAsFound) {
  struct Case {
    const char* name;
    std::optional<std::string> zshenv;
  } cases[] = {
      {"an earlier key line of ours stays", "a\nexport TAMRI_API_KEY=\"sk-old\"\n"},
      {"no file before, none after", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    if (c.zshenv) write_file(home / ".zshenv", *c.zshenv);
    fs::create_directories(home / ".codex/.tamri-configured");  // the marker cannot be written
    auto r = codex::configure_with_key("sk-new");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_io_error(r.error())) << r.error().message;
    if (c.zshenv)
      EXPECT_EQ(read_file(home / ".zshenv"), *c.zshenv);
    else
      EXPECT_FALSE(fs::exists(home / ".zshenv"));
    EXPECT_TRUE(codex::config_uses_own_provider(read_file(home / ".codex/config.toml")));
  }
}

}  // namespace
}  // namespace tamri::test
