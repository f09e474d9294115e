#pragma once
// A fresh temporary directory set as HOME for the lifetime of the object.
#include <filesystem>
#include <optional>
#include <string>

namespace tamri::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_userprofile_;
};

// Whole-file helpers for fixtures.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace tamri::test
