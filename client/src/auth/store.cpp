#include "auth/store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"

namespace tamri::auth {
namespace {

using nlohmann::json;

std::mutex& store_mutex() {
  static std::mutex mu;
  return mu;
}

std::string dump_optional(const std::optional<std::string>& s) { return s ? to_json_text(json(*s)) : "null"; }

struct Undecodable : std::runtime_error {
  Undecodable() : std::runtime_error("invalid type: expected struct AuthStore") {}
};

bool take_text(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool take_field(std::size_t index, const json& v, AuthStore& store) {
  switch (index) {
    case 0: return take_text(v, store.token);
    case 1: return take_text(v, store.refresh_cookie);
    case 2:
      if (!v.is_null()) store.subscription = v;
      return true;
    case 3: return take_text(v, store.username_map);
  }
  return false;
}

constexpr const char* stored_keys[] = {"token", "refresh_cookie", "subscription", "username_map"};

// Far above any real file (a few hundred bytes); a larger one is damaged.
constexpr std::size_t max_file_bytes = files::mib;

std::optional<AuthStore> load_unlocked() {
  auto read = files::read_regular(auth_file_path(), max_file_bytes);
  if (!read || !read->has_value()) return std::nullopt;
  return decode_auth_store((*read)->bytes);
}

// Beside the file, so every client process on this home meets the same one.
std::string lock_file_path() {
  std::filesystem::path path(auth_file_path());
  return (path.parent_path() / ("." + path.filename().string() + ".lock")).string();
}

// The process-wide lock, then the one across processes; in that order, so
// threads queue in the process and only one of them waits on the file.
struct StoreLock {
  std::lock_guard<std::mutex> in_process{store_mutex()};
  files::ProcessLock across_processes{lock_file_path()};
};

SaveResult make_parent_dir() {
  std::filesystem::path dir = std::filesystem::path(auth_file_path()).parent_path();
  if (dir.empty()) return Unit{};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Err{os_error_text(ec.value())};
  return Unit{};
}

// Write a complete copy beside the file, then swap it in: a crash leaves
// either the old content or the new, never a mix.
int replace_whole(const std::string& target, const std::string& text) {
  auto written = files::write_temp_beside(target, text, 0600);
  if (!written) return written.error();
  if (::rename(written->c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(written->c_str());
    return e;
  }
  return 0;
}

// The folder exists already (see the callers).
SaveResult save_unlocked(const AuthStore& store) {
  // A linked file (dotfile set-ups) is written where the link leads.
  const std::string target = files::write_target(auth_file_path());
  const std::string text = encode_auth_store(store);
  if (int e = replace_whole(target, text)) {
    // A folder that refuses new names may still hold a writable file:
    // writing it in place is the plain save, and a sign-out must not be
    // answered while the token stays on disk.
    if (!files::folder_refused(e) || !files::overwrite_in_place(target, text)) return Err{os_error_text(e)};
  }
  // Narrows a file that an older version left wider; failure is harmless.
  ::chmod(target.c_str(), 0600);
  return Unit{};
}

void drop(const SaveResult&) {}

class FileSavedLogin final : public api::SavedLogin {
 public:
  api::LoginTokens load() override {
    AuthStore store = load_auth_store();
    return {std::move(store.token), std::move(store.refresh_cookie)};
  }
  Saved save_login(const std::string& token, const std::optional<std::string>& refresh_cookie) override {
    return auth::save_login(token, refresh_cookie);
  }
};

}  // namespace

std::string auth_file_path() {
  std::string home;
  if (auto h = env::utf8_value("HOME"))
    home = *h;
  else if (auto p = env::utf8_value("USERPROFILE"))
    home = *p;
  else
    home = ".";
  if (!home.empty() && home.back() != '/') home += '/';
  return home + ".tamri/auth.json";
}

std::string encode_auth_store(const AuthStore& store) {
  std::string out = "{\"token\":" + dump_optional(store.token);
  out += ",\"refresh_cookie\":" + dump_optional(store.refresh_cookie);
  out += ",\"subscription\":" + (store.subscription ? to_json_text(*store.subscription) : std::string("null"));
  out += ",\"username_map\":" + dump_optional(store.username_map) + "}";
  return out;
}

std::optional<AuthStore> decode_auth_store(const std::string& text) {
  if (!text::valid_utf8(text)) return std::nullopt;
  // The parser would skip a byte-order mark; only blanks may precede the value.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The parser keeps the last of two equal keys; the file format refuses
  // them, so the top-level keys are watched as they are read.
  std::set<std::string> seen;
  auto watch = [&seen](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (const char* known : stored_keys)
        if (key == known && !seen.insert(key).second) throw Undecodable();
    }
    return true;
  };
  // Too deep a value is refused like any undecodable text.
  auto parsed = parse_json(text, watch);
  if (!parsed) return std::nullopt;
  const json& v = *parsed;

  AuthStore store;
  if (v.is_object()) {
    for (std::size_t i = 0; i < 4; ++i) {
      auto it = v.find(stored_keys[i]);
      if (it != v.end() && !take_field(i, *it, store)) return std::nullopt;
    }
    return store;
  }
  if (v.is_array()) {
    if (v.size() > 4) return std::nullopt;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!take_field(i, v[i], store)) return std::nullopt;
    return store;
  }
  return std::nullopt;
}

AuthStore load_auth_store() {
  StoreLock lock;
  return load_unlocked().value_or(AuthStore{});
}

SaveResult save_auth_store(const AuthStore& store) {
  // The lock file lives in the folder the save makes anyway.
  if (auto made = make_parent_dir(); !made) return made;
  StoreLock lock;
  return save_unlocked(store);
}

SaveResult update_auth_store(const std::function<void(AuthStore&)>& change) {
  if (auto made = make_parent_dir(); !made) return made;
  StoreLock lock;
  AuthStore store = load_unlocked().value_or(AuthStore{});
  change(store);
  return save_unlocked(store);
}

SaveResult save_token(const std::string& token) {
  return update_auth_store([&](AuthStore& s) { s.token = token; });
}

SaveResult save_refresh_cookie(const std::string& cookie) {
  return update_auth_store([&](AuthStore& s) { s.refresh_cookie = cookie; });
}

SaveResult save_login(const std::string& token, const std::optional<std::string>& refresh_cookie) {
  return update_auth_store([&](AuthStore& s) {
    s.token = token;
    if (refresh_cookie) s.refresh_cookie = refresh_cookie;
  });
}

void clear_token() {
  drop(update_auth_store([](AuthStore& s) { s.token.reset(); }));
}

void clear_refresh_cookie() {
  drop(update_auth_store([](AuthStore& s) { s.refresh_cookie.reset(); }));
}

void clear_subscription() {
  drop(update_auth_store([](AuthStore& s) { s.subscription.reset(); }));
}

void clear_login() {
  drop(update_auth_store([](AuthStore& s) {
    s.token.reset();
    s.refresh_cookie.reset();
    s.subscription.reset();
  }));
}

api::SavedLogin& saved_login() {
  static FileSavedLogin login;
  return login;
}

SaveResult remember_username_for_email(const std::string& email, const std::string& username) {
  return update_auth_store([&](AuthStore& s) { s.username_map = email + "::" + username; });
}

}  // namespace tamri::auth
