/*
 * TempHome makes a unique directory under the system temp folder, points HOME at it and unsets
 * USERPROFILE. On destruction it restores both variables as they were and deletes the directory
 * tree. read_file and write_file read and write whole files in binary mode, and throw when a file
 * cannot be opened.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamri::test {
namespace {

// Returns nullopt for an unset variable rather than an empty string, so restore_env can unset it
// again instead of leaving it set to empty.
std::optional<std::string> getenv_opt(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& v) {
  if (v)
    setenv(name, v->c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

TempHome::TempHome() : old_home_(getenv_opt("HOME")), old_userprofile_(getenv_opt("USERPROFILE")) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tamri-home-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place inside the string's buffer. On failure the constructor
  // throws before HOME is touched.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  setenv("HOME", path_.c_str(), 1);
  unsetenv("USERPROFILE");
}

TempHome::~TempHome() {
  restore_env("HOME", old_home_);
  restore_env("USERPROFILE", old_userprofile_);
  // Every filesystem step reports through ec instead of throwing, so the destructor never throws;
  // a step that fails just leaves files behind.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // The recursive iterator does not visit the root itself, so the root gets write permission
  // separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  // Missing parent folders are created first, and an existing file is truncated.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + p.string());
  out << bytes;
}

}  // namespace tamri::test
