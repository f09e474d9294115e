#pragma once
// Command calls through the dispatcher, as the shell makes them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/dispatch.h"

namespace tamri::test {

struct Answered {
  bool ok = false;
  std::string text;      // as the page would receive it
  nlohmann::json value;  // the answer or the rejection, parsed

  std::string code() const { return value.is_object() ? value.value("code", "") : ""; }
  std::string message() const { return value.is_object() ? value.value("message", "") : ""; }
};

// Hands one call to the dispatcher from this thread and returns at once.
inline std::future<Answered> start_command(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
  auto promise = std::make_shared<std::promise<Answered>>();
  auto future = promise->get_future();
  CommandCall call;
  call.name = name;
  call.args = std::move(args);
  call.reply = Reply([promise](bool ok, std::string text) {
    Answered a;
    a.ok = ok;
    a.value = nlohmann::json::parse(text, nullptr, false);
    a.text = std::move(text);
    promise->set_value(std::move(a));
  });
  EXPECT_TRUE(dispatch_command(std::move(call))) << name << " was not taken";
  return future;
}

// Runs one command and waits for its answer (sync or async alike).
inline Answered call_command(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
  auto future = start_command(name, std::move(args));
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << name << " never answered";
    return {};
  }
  return future.get();
}

}  // namespace tamri::test
