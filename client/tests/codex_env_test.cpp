/*
 * Checks how the API key is kept as an export line in ~/.zshenv. is_export_line recognises the
 * line, and value_is_set decides whether its value counts. text_with_export drops every export
 * line, turns CRLF into LF and appends own_export_line. text_without_export drops those lines, or
 * returns nullopt when there were none so the file is left alone. write_env_export and
 * remove_env_export apply these texts to the file: they reject keys outside printable ASCII, write
 * through symlinks, keep mode bits, and fail with "io" rather than replace a file they cannot read
 * or write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/text.h"
#include "codex/env_export.h"
#include "codex_support.h"
#include "support/temp_home.h"

namespace tamri::codex {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempHome;
using test::write_file;

const std::string own_line = "export TAMRI_API_KEY=\"sk-abc\"\n";

TEST(CodexEnv, ExportLineRecognition) {
  // Recognised lines have exactly one space after "export", exact case, nothing between the name
  // and "=", and no text before "export" except Unicode White_Space.
  const std::pair<std::string, bool> cases[] = {
      {"export TAMRI_API_KEY=x", true},
      {"\t  export TAMRI_API_KEY=x", true},
      {"\v\f\u3000\u00a0\u2028\u0085export TAMRI_API_KEY=", true},  // White_Space beyond ASCII
      {"export  TAMRI_API_KEY=x", false},
      {"export TAMRI_API_KEY =x", false},
      {"Export TAMRI_API_KEY=x", false},
      {"export tamri_api_key=x", false},
      {"# export TAMRI_API_KEY=x", false},
      {"export TAMRI_API_KEYS=x", false},
      {"\u200bexport TAMRI_API_KEY=x", false},  // zero-width space is not white space
      {"\xff export TAMRI_API_KEY=x", false},
  };
  for (const auto& [line, is] : cases) EXPECT_EQ(is_export_line(line), is) << line;
}

TEST(CodexEnv, SetValueRule) {
  // Empty, blank and quote-only values such as "" or '' are not set.
  const std::pair<std::string, bool> cases[] = {
      {R"("")", false},
      {"''", false},
      {R"("'")", false},
      {R"(" ")", true},
      {"sk-abc", true},
      {"", false},
      {"  \t ", false},
      {R"(""''"")", false},
      {R"("'x'")", true},
      {R"('"')", true},
      {"\u3000\"\"\u3000", false},
      {R"("sk-abc")", true},
      {"'sk' ", true},
  };
  for (const auto& [value, set] : cases) EXPECT_EQ(value_is_set(value), set) << value;
  // At least one export line with a set value is enough; a commented line never counts.
  EXPECT_TRUE(has_set_export_line("export TAMRI_API_KEY=\"\"\nexport TAMRI_API_KEY=k\n"));
  EXPECT_FALSE(has_set_export_line("# export TAMRI_API_KEY=k\nexport TAMRI_API_KEY=''"));
}

// Inside the double quotes, backslash, double quote, dollar and backquote each get a backslash; a
// single quote is left as is.
TEST(CodexEnv, OwnLineEscapesShellMetacharacters) {
  EXPECT_EQ(own_export_line("sk-abc123"), "export TAMRI_API_KEY=\"sk-abc123\"\n");
  EXPECT_EQ(own_export_line(R"(a\b"c$d`e'f)"), R"(export TAMRI_API_KEY="a\\b\"c\$d\`e'f")"
                                               "\n");
}

TEST(CodexEnv, OnlyPrintableAsciiKeysAreWritten) {
  // A key with any byte outside space to tilde is rejected with "io" and the file is left
  // unchanged.
  const std::pair<std::string, bool> cases[] = {
      {"sk-abc123", true},
      {"sk- ~", true},                       // both ends of printable ASCII
      {"sk-\xe4\xb8\xad$(touch X)", false},  // in GBK 0xAD 0x5C is one character: \ escapes nothing
      {"sk-\x81\\$(id)", false},
      {"sk-\xe9", false},
      {"sk-\x7f", false},
      {"sk-a\nexport X=1", false},
      {"sk-a\rb", false},
      {"sk-a\tb", false},
      {std::string("sk-a\0b", 6), false},
  };
  for (const auto& [key, written] : cases) {
    TempHome home;
    write_file(home / ".zshenv", "a\n");
    auto s = write_env_export(key);
    EXPECT_EQ(s.ok(), written) << key;
    if (written) {
      EXPECT_EQ(read_file(home / ".zshenv"), "a\n" + own_export_line(key)) << key;
    } else {
      EXPECT_EQ(s.error().code, "io") << key;
      EXPECT_EQ(read_file(home / ".zshenv"), "a\n") << key;
    }
  }
}

struct TextCase {
  const char* name;
  std::string before;
  std::string after_write;
  // Expected result of text_without_export for the same input.
  std::optional<std::string> after_remove;  // nullopt: left untouched
};

TEST(CodexEnv, WriteAndRemoveText) {
  // The cases show that export lines are removed wherever they are. CRLF becomes LF in the result,
  // non-UTF-8 bytes stay, and the new line is appended after any trailing blank lines. A comment
  // mentioning the variable is kept.
  const TextCase cases[] = {
      {"empty", "", own_line, std::nullopt},
      {"no final line feed", "a", "a\n" + own_line, std::nullopt},
      {"final line feed", "a\n", "a\n" + own_line, std::nullopt},
      {"blank lines at the end", "a\n\n\n", "a\n\n\n" + own_line, std::nullopt},
      {"one blank line", "\n", "\n" + own_line, std::nullopt},
      {"two export lines", "a\nexport TAMRI_API_KEY=old\nb\n\texport TAMRI_API_KEY=\"x\"\nc\n", "a\nb\nc\n" + own_line,
       "a\nb\nc\n"},
      {"only ours", own_line, own_line, ""},
      {"ours after a blank line", "\n" + own_line, "\n" + own_line, "\n"},
      // A kept line keeps the line feed it had, so a later append starts a line of its own.
      {"export line last, no final line feed", "a\nexport TAMRI_API_KEY=k", "a\n" + own_line, "a\n"},
      {"crlf, export line last", "a\r\n\r\nexport TAMRI_API_KEY=k", "a\n\n" + own_line, "a\n\n"},
      {"kept last line without line feed", "export TAMRI_API_KEY=k\na\nb", "a\nb\n" + own_line, "a\nb"},
      {"comment kept", "# export TAMRI_API_KEY=k\n", "# export TAMRI_API_KEY=k\n" + own_line, std::nullopt},
      {"crlf", "a\r\nexport TAMRI_API_KEY=k\r\nb\r\n", "a\nb\n" + own_line, "a\nb\n"},
      {"crlf without export", "a\r\nb\r\n", "a\nb\n" + own_line, std::nullopt},
      {"not utf-8 kept as bytes", "x=\xff\xfe\nexport TAMRI_API_KEY=k\n", "x=\xff\xfe\n" + own_line, "x=\xff\xfe\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_with_export(c.before, "sk-abc"), c.after_write) << c.name;
    EXPECT_EQ(text_without_export(c.before), c.after_remove) << c.name;
  }
}

// Removing with no file succeeds and creates nothing. A file with no export line is not rewritten,
// so its CRLF stays. A write does normalise it, keeps mode 0640, and a later removal leaves only
// the user's lines.
TEST(CodexEnv, FileOperations) {
  TempHome home;
  const auto path = home / ".zshenv";
  ASSERT_TRUE(remove_env_export().ok());
  EXPECT_FALSE(fs::exists(path));

  ASSERT_TRUE(write_env_export("sk-abc").ok());
  EXPECT_EQ(read_file(path), own_line);

  write_file(path, "# mine\r\nalias x=y\r\n");
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(remove_env_export().ok());
  EXPECT_EQ(read_file(path), "# mine\r\nalias x=y\r\n") << "no export line: file untouched";
  ASSERT_TRUE(write_env_export("sk-abc").ok());
  EXPECT_EQ(read_file(path), "# mine\nalias x=y\n" + own_line);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
  ASSERT_TRUE(remove_env_export().ok());
  EXPECT_EQ(read_file(path), "# mine\nalias x=y\n");
}

// A dotfiles set-up links ~/.zshenv elsewhere; the link must survive.
TEST(CodexEnv, LinkedFileIsWrittenThrough) {
  // The target receives the line, and ~/.zshenv stays a symlink.
  TempHome home;
  write_file(home / "dotfiles/zshenv", "a\n");
  fs::create_symlink(home / "dotfiles/zshenv", home / ".zshenv");
  ASSERT_TRUE(write_env_export("sk-abc").ok());
  EXPECT_TRUE(fs::is_symlink(home / ".zshenv"));
  EXPECT_EQ(read_file(home / "dotfiles/zshenv"), "a\n" + own_line);
}

// An unreadable (0200) and a read-only (0444) file both make the write fail with the
// permission-denied message instead of being replaced. Removal is tried only on the read-only file
// and must fail too. The original text is checked after restoring mode 0600.
TEST(CodexEnv, UnreadableOrReadOnlyFileIsNotReplaced) {
  TempHome home;
  const auto path = home / ".zshenv";
  struct Case {
    const char* name;
    fs::perms mode;
  } cases[] = {{"unreadable", fs::perms(0200)}, {"read-only", fs::perms(0444)}};
  for (const auto& c : cases) {
    write_file(path, "source ~/.profile\nexport TAMRI_API_KEY=old\n");
    fs::permissions(path, c.mode);
    {
      test::PermissionBitsApply bits;
      ASSERT_TRUE(bits.effective());
      auto s = write_env_export("sk-abc");
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error().code, "io");
      EXPECT_TRUE(s.error().message.starts_with("文件操作失败：Permission denied")) << s.error().message;
      if (c.mode == fs::perms(0444)) {
        EXPECT_FALSE(remove_env_export().ok()) << c.name;
      }
    }
    fs::permissions(path, fs::perms(0600));
    EXPECT_EQ(read_file(path), "source ~/.profile\nexport TAMRI_API_KEY=old\n") << c.name;
  }
}

}  // namespace
}  // namespace tamri::codex
