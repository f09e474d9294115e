/*
 * Implements the bridge pieces the shell uses: the random invoke key the page must send with every
 * message, the parser for those messages, the injected script that gives the page
 * window.__TAMRI__.invoke, and the [ok, value] reply text that settles the page's promise. A call
 * travels as JSON {key, cmd, args} posted on the tamri message handler, and the injected script
 * reads the shell's reply text back.
 */
#include "shell/bridge.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/json.h"
#include "shell/call.h"

namespace tamri::shell {
namespace {

// This is the fallback source for the invoke key; it answers true only when all n bytes were read
// before end of file or an error.
bool fill_from_urandom(unsigned char* buf, std::size_t n) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return got == n;
}

}  // namespace

Result<std::string, std::string> generate_invoke_key() {
  unsigned char bytes[32];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps filling; any shortfall switches
  // to /dev/urandom for all 32 bytes.
  while (got < sizeof bytes) {
    ssize_t r = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got != sizeof bytes && !fill_from_urandom(bytes, sizeof bytes))
    return Err{std::string("no random bytes for the invoke key: ") + std::strerror(errno)};
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  key.reserve(64);
  // The high nibble comes first, so byte 0xa5 yields "a5".
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

bool keys_equal(std::string_view expected, std::string_view given) {
  // The key's length is no secret; its content is.
  if (expected.size() != given.size() || expected.empty()) return false;
  unsigned char diff = 0;
  // Every byte is compared and the differences are OR-ed together, so the loop's length depends
  // only on the size.
  for (std::size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return diff == 0;
}

bool is_app_uri(std::string_view uri) {
  std::string prefix = std::string(app_origin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

Result<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  if (text.size() > max_bridge_message_bytes) return Err{std::string("message too large")};
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return Err{std::string("message is not a JSON object")};
  nlohmann::json& j = *parsed;
  BridgeMessage m;
  auto key = j.find("key");
  if (key == j.end() || !key->is_string()) return Err{std::string("message has no key")};
  m.key = key->get<std::string>();
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return Err{std::string("message has no command")};
  m.cmd = cmd->get<std::string>();
  auto args = j.find("args");
  // A missing or null args keeps the empty-object default; any other type, even a string or an
  // array, is kept as given for the command to check.
  if (args != j.end() && !args->is_null()) m.args = std::move(*args);
  return m;
}

std::string bridge_script(std::string_view invoke_key) {
  // The key is embedded as a JSON string literal, which is also a valid JavaScript string.
  std::string key_literal = to_json_text(nlohmann::json(std::string(invoke_key)));
  // The guard on __TAMRI__ and the non-configurable property keep a second run from replacing
  // invoke. post, JSON.stringify and JSON.parse are captured when the script runs, so later
  // changes to those globals do not reach invoke. Left-clicks on target=_blank links become
  // plugin:opener|open_url calls.
  return R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__TAMRI__')) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.tamri;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var key = )JS" +
         key_literal + R"JS(;
  var parse = JSON.parse;
  var isArray = Array.isArray;
  var unanswered = 'command ended without an answer';
  // The channel answers every message with a promise of the shell's answer
  // text, [ok, value] as JSON; anything else means the call got no answer.
  function read(text) {
    try {
      var a = typeof text === 'string' ? parse(text) : null;
      return isArray(a) && a.length === 2 ? a : null;
    } catch (e) {
      return null;
    }
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var answer;
      try {
        answer = post(stringify({ key: key, cmd: String(cmd), args: args === undefined ? {} : args }));
      } catch (e) {
        reject(String(e));
        return;
      }
      Promise.resolve(answer).then(function (text) {
        var a = read(text);
        if (!a) reject(unanswered);
        else (a[0] === true ? resolve : reject)(a[1]);
      }, function (e) {
        reject(String(e));
      });
    });
  }
  Object.defineProperty(window, '__TAMRI__', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    var el = event.target;
    while (el && el.nodeType === 1 && el.tagName !== 'A') el = el.parentElement;
    if (!el || el.nodeType !== 1 || el.target !== '_blank' || !el.href) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: el.href }).catch(function () {});
  });
})();
)JS";
}

std::string reply_text(bool ok, std::string_view json_value) {
  // A whole JSON text, so it can only ever be the array's second element.
  if (!nlohmann::json::accept(json_value))
    return "[false," + to_json_text(nlohmann::json("command answered with invalid JSON")) + "]";
  // For example, ok with {"a":1} gives [true,{"a":1}].
  return std::string(ok ? "[true," : "[false,") + std::string(json_value) + "]";
}

std::optional<PluginName> parse_plugin_name(std::string_view cmd) {
  constexpr std::string_view prefix = "plugin:";
  if (cmd.substr(0, prefix.size()) != prefix) return std::nullopt;
  cmd.remove_prefix(prefix.size());
  auto bar = cmd.find('|');
  // "plugin:opener|open_url" gives {opener, open_url}. The split is at the first bar, so
  // "plugin:a|b|c" gives {a, b|c}, and an empty plugin or command is refused.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == cmd.size()) return std::nullopt;
  return PluginName{std::string(cmd.substr(0, bar)), std::string(cmd.substr(bar + 1))};
}

}  // namespace tamri::shell
