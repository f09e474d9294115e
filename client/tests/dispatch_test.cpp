/*
 * Tests the command dispatcher. dispatch_in looks a call up by exact name in a CommandEntry table
 * and checks the entry's declared argument keys. It runs the body inline for Mode::sync entries
 * and on the runtime pool for Mode::async ones. Every outcome, including failed argument checks
 * and thrown exceptions, reaches the caller through a Reply callback that settles once. Probe
 * wraps a Reply around a shared promise so a test can wait for the answer. The bodies record a run
 * count and the answering thread in file-wide globals, and blocked_body waits on a gate, so tests
 * compare against snapshots and leave the gate open when they finish.
 */
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "base/runtime.h"

namespace tamri {
namespace {

using namespace std::chrono_literals;

// A call whose answer can be awaited; records the thread that answered.
struct Probe {
  // Shared so the promise stays alive as long as any Reply holding it, even if the Reply is
  // answered on a pool thread after the Probe is gone.
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  // Taken once at construction. A Probe serves one call, because its promise can be set only once.
  std::future<Answer> future = promise->get_future();

  // Each Reply captures its own copy of the shared pointer, and the promise is set with whatever
  // ok flag and JSON text the dispatcher or the Reply's destructor delivers.
  CommandCall call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    auto p = promise;
    return CommandCall{std::move(name), std::move(args), Reply([p](bool ok, std::string json) {
                         p->set_value({ok, std::move(json)});
                       })};
  }
  // The 10 s wait is a hang guard that records a failure instead of stalling the run silently.
  Answer get() {
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
  }
};

// Counts every echo_body run across all tests in this file, so tests take a snapshot before the
// call rather than expecting an absolute number.
std::atomic<int> g_runs{0};
// Written by pool threads and read by the test thread, so every access holds g_mu.
std::thread::id g_last_thread;
std::mutex g_mu;

// Returns the argument values as a JSON array in the order given. For example, login with username
// "ü" and password " p " yields ["ü"," p "].
Result<nlohmann::json> echo_body(const Args& a) {
  g_runs++;
  {
    std::lock_guard lock(g_mu);
    g_last_thread = std::this_thread::get_id();
  }
  nlohmann::json v = nlohmann::json::array();
  for (const auto& s : a) v.push_back(s);
  return v;
}

// Always fails with code "io", so the sync rejection test can check that the error object passes
// through unchanged.
Status fail_body(const Args&) { return ApiError{"io", "文件操作失败：x"}; }

// Tasks that stay blocked until the test opens the gate.
std::mutex g_gate_mu;
std::condition_variable g_gate_cv;
// Starts open so self_test in other tests returns at once. Only BlockedTasksDoNotHoldUpOthers
// closes it, and that test reopens it.
bool g_gate_open = true;

// notify_all under the lock wakes every waiting body, so all blocked tasks answer once the gate
// reopens.
void set_gate(bool open) {
  std::lock_guard lock(g_gate_mu);
  g_gate_open = open;
  g_gate_cv.notify_all();
}

// The predicate wait handles spurious wakeups and returns at once if the gate is already open.
Status blocked_body(const Args&) {
  std::unique_lock lock(g_gate_mu);
  g_gate_cv.wait(lock, [] { return g_gate_open; });
  return ok_status();
}

// Every kind of value a body gives, and an error, as the page receives them.
TEST(AnswerOf, EveryKindOfResult) {
  // ordered_json keeps insertion order, so "z" stays before "a". The plain json case shows keys
  // sorted: {"b":2,"a":1} becomes {"a":1,"b":2}.
  nlohmann::ordered_json ordered = {{"z", 1}, {"a", "/é"}};
  struct Case {
    const char* name;
    Answer got;
    bool ok;
    std::string json;
  } cases[] = {
      {"json", answer_of(Result<nlohmann::json>(nlohmann::json{{"b", 2}, {"a", 1}})), true, R"({"a":1,"b":2})"},
      {"ordered keeps its order, UTF-8 and / as is", answer_of(Result<nlohmann::ordered_json>(ordered)), true,
       R"({"z":1,"a":"/é"})"},
      {"unit is null", answer_of(ok_status()), true, "null"},
      {"saved text passes unchanged", answer_of(Result<JsonText>(JsonText{R"({"x": 1 })"})), true, R"({"x": 1 })"},
      {"error rejects with code then message", answer_of(Result<nlohmann::json>(ApiError{"auth", "无效"})), false,
       R"({"code":"auth","message":"无效"})"},
      {"invalid UTF-8 in an error is replaced, not thrown", answer_of(Status(ApiError{"io", std::string("a\xff")})),
       false, "{\"code\":\"io\",\"message\":\"a\xef\xbf\xbd\"}"},
  };
  // Each row carries its name so that a failure points to the case.
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.ok, c.ok) << c.name;
    EXPECT_EQ(c.got.json, c.json) << c.name;
  }
}

// A small test table that mixes sync and async entries, keyed and key-less ones, and the failing
// and blocking bodies, so dispatch runs without the product's real bodies.
const std::vector<CommandEntry> table = {
    {"login", Mode::async, {"username", "password"}, body(echo_body)},
    {"logout", Mode::sync, {}, body(echo_body)},
    {"set_model", Mode::sync, {"model"}, body(echo_body)},
    {"get_api_key", Mode::async, {}, body(echo_body)},
    {"restore", Mode::sync, {}, body(fail_body)},
    {"self_test", Mode::async, {}, body(blocked_body)},
    {"send_password_reset_email", Mode::async, {"email"}, body(echo_body)},
};

// Bodies that throw, on both ways onto the pool (with and without keys).
const std::vector<CommandEntry> throwing_table = {
    {"throw_std", Mode::async, {}, [](const Args&) -> Answer { throw std::runtime_error("磁盘已满"); }},
    {"throw_int", Mode::async, {"x"}, [](const Args&) -> Answer { throw 42; }},
    {"get_api_key", Mode::async, {}, body(echo_body)},
};

TEST(Dispatch, AsyncBodyThatThrowsIsRejectedLikeASyncOne) {
  struct Case {
    const char* name;
    std::string message;  // the shell's text for a handler that threw
  } cases[] = {
      {"throw_std", "command throw_std failed: 磁盘已满"},
      {"throw_int", "command throw_int failed: unknown exception"},
  };
  // Each call sends an "x" key, so throw_int's required key passes and the body actually runs and
  // throws.
  for (const auto& c : cases) {
    // Counts every settlement. Only the first one fills the promise, because a second set_value
    // would throw.
    std::atomic<int> answers{0};
    auto answered = std::make_shared<std::promise<Answer>>();
    auto got = answered->get_future();
    ASSERT_TRUE(dispatch_in(throwing_table,
                            CommandCall{c.name, {{"x", "y"}}, Reply([&answers, answered](bool ok, std::string json) {
                                          if (answers++ == 0) answered->set_value({ok, std::move(json)});
                                        })}));
    ASSERT_EQ(got.wait_for(10s), std::future_status::ready) << c.name;
    auto a = got.get();
    EXPECT_FALSE(a.ok) << c.name;
    // A thrown body rejects with a plain JSON string, not a code/message object: "command <name>
    // failed: " followed by what() or "unknown exception".
    EXPECT_EQ(a.json, to_json_text(nlohmann::json(c.message))) << c.name;

    // The pool still runs the next call, and by then the thrown one is
    // long settled: it was answered once.
    Probe later;
    // A later async call that succeeds shows the worker survived the throw. Waiting for it also
    // gives any late second answer to the thrown call time to show up in the count.
    ASSERT_TRUE(dispatch_in(throwing_table, later.call("get_api_key")));
    EXPECT_TRUE(later.get().ok) << c.name;
    EXPECT_EQ(answers, 1) << c.name;
  }
}

TEST(Runtime, TasksThatThrowLeaveThePoolWorking) {
  // More throwing tasks than cores, then as many plain ones: each runs.
  const unsigned n = 2 * std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    runtime::spawn([i] {
      if (i % 2) throw std::runtime_error("task");
      // Even values of i throw the unsigned value itself, an exception that does not derive from
      // std::exception.
      throw i;
    });
  }
  std::vector<std::promise<void>> later(n);
  // The vector is not resized after this point, so the captured references stay valid while the
  // tasks run.
  for (auto& p : later) runtime::spawn([&p] { p.set_value(); });
  for (auto& p : later) ASSERT_EQ(p.get_future().wait_for(10s), std::future_status::ready);
}

TEST(Dispatch, NamesMatchWholeAndByteForByte) {
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {
      {"login", true},
      {"Login", false},
      {"login ", false},
      {" login", false},
      {"log", false},
      {"logi", false},
      {"logout", true},
      {"logoutx", false},
      {"send_password_reset_email", true},
      {"send_password_reset_emai", false},
      {"send_password_reset_email_", false},  // 26 bytes
      {"", false},
  };
  for (const auto& c : cases) {
    Probe probe;
    // All three keys are sent, so the keyed commands that are found pass their argument checks and
    // resolve ok.
    bool taken = dispatch_in(table, probe.call(c.name, {{"username", "u"}, {"password", "p"}, {"email", "e"}}));
    EXPECT_EQ(taken, c.taken) << c.name;
    if (c.taken) {
      EXPECT_TRUE(probe.get().ok) << c.name;
    } else {
      // Dropped calls are not answered by the dispatcher (the shell rejects them)
      // but the handle still settles when released, so no page promise hangs.
      auto a = probe.get();
      EXPECT_FALSE(a.ok) << c.name;
    }
  }
}

TEST(Dispatch, SyncCommandAnswersBeforeReturning) {
  Probe probe;
  ASSERT_TRUE(dispatch_in(table, probe.call("set_model", {{"model", "gpt-5"}})));
  // wait_for(0s) only polls, so this checks that the sync command had already answered when
  // dispatch_in returned.
  ASSERT_EQ(probe.future.wait_for(0s), std::future_status::ready);
  auto a = probe.get();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, R"(["gpt-5"])");
}

TEST(Dispatch, SyncRejectionCarriesTheErrorObject) {
  Probe probe;
  ASSERT_TRUE(dispatch_in(table, probe.call("restore")));
  auto a = probe.get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, R"({"code":"io","message":"文件操作失败：x"})");
}

TEST(Dispatch, BadArgumentsRejectWithAPlainStringNamingTheKey) {
  // Each row breaks one declared key of login, either by leaving it out or by giving a value that
  // is not a string: a number, null, a bool, an array or an object.
  struct Case {
    nlohmann::json args;
    const char* key;
  } cases[] = {
      {{{"username", "u"}}, "password"},
      {{{"username", 42}, {"password", "p"}}, "username"},
      {{{"username", nullptr}, {"password", "p"}}, "username"},
      {{{"username", "u"}, {"password", true}}, "password"},
      {{{"username", {1}}, {"password", {{"a", 1}}}}, "username"},  // first bad key wins
      {nlohmann::json::object(), "username"},
  };
  for (const auto& c : cases) {
    // A snapshot, because other tests also run echo_body.
    int before = g_runs;
    Probe probe;
    // dispatch_in still returns true because the name was found. The rejection comes through the
    // Reply.
    ASSERT_TRUE(dispatch_in(table, probe.call("login", c.args)));
    auto a = probe.get();
    EXPECT_FALSE(a.ok);
    auto v = nlohmann::json::parse(a.json);
    ASSERT_TRUE(v.is_string()) << a.json;
    // The message must name both the offending key and the command.
    EXPECT_NE(v.get<std::string>().find(c.key), std::string::npos) << a.json;
    EXPECT_NE(v.get<std::string>().find("login"), std::string::npos) << a.json;
    EXPECT_EQ(g_runs, before) << "the body must not run";
  }
}

TEST(Dispatch, SyncArgumentRejectionIsImmediate) {
  Probe probe;
  ASSERT_TRUE(dispatch_in(table, probe.call("set_model", {{"model", 1}})));
  // Argument failures of a sync command are also answered before dispatch_in returns.
  ASSERT_EQ(probe.future.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(probe.get().ok);
}

TEST(Dispatch, CommandsWithoutArgumentsIgnoreWhatWasSent) {
  Probe probe;
  ASSERT_TRUE(dispatch_in(table, probe.call("get_api_key", {{"anything", 1}, {"x", "y"}})));
  auto a = probe.get();
  EXPECT_TRUE(a.ok);
  // "[]" because only declared keys reach the body, and get_api_key declares none, so the extra
  // fields are dropped.
  EXPECT_EQ(a.json, "[]");
}

TEST(Dispatch, AsyncCommandsRunOffTheCallingThread) {
  Probe probe;
  ASSERT_TRUE(dispatch_in(table, probe.call("login", {{"username", "ü"}, {"password", " p "}})));
  auto a = probe.get();
  EXPECT_EQ(a.json, R"(["ü"," p "])") << "arguments are passed exactly as sent";
  std::lock_guard lock(g_mu);
  // The lock pairs with the pool thread's write of g_last_thread.
  EXPECT_NE(g_last_thread, std::this_thread::get_id());
}

TEST(Dispatch, BlockedTasksDoNotHoldUpOthers) {
  // Twenty tasks stuck in a blocking call must not hold up a sync command
  // nor a twenty-first task: the pool grows instead of queueing. The
  // blocked ones are released only after the others have answered, so a
  // pool that queued would never answer (the wait below is a hang guard).
  set_gate(false);
  std::vector<Probe> blocked(20);
  // Each self_test holds a pool task until set_gate(true).
  for (auto& p : blocked) ASSERT_TRUE(dispatch_in(table, p.call("self_test")));

  Probe sync;
  ASSERT_TRUE(dispatch_in(table, sync.call("logout")));
  // A sync command runs on the calling thread, so a busy pool cannot delay it.
  EXPECT_EQ(sync.future.wait_for(0s), std::future_status::ready);

  Probe quick;
  ASSERT_TRUE(dispatch_in(table, quick.call("get_api_key")));
  // Up to 30 s as a hang guard. If the pool could not start a 21st worker, this would only answer
  // after the gate opened, which happens below.
  EXPECT_EQ(quick.future.wait_for(30s), std::future_status::ready);
  // The blocked calls are still pending, so quick's answer did not come from a worker they had
  // freed.
  for (auto& p : blocked) EXPECT_EQ(p.future.wait_for(0s), std::future_status::timeout);

  set_gate(true);
  // Reopening the gate also restores the default state for later tests.
  for (auto& p : blocked) EXPECT_TRUE(p.get().ok);
}

TEST(Dispatch, RuntimeIsCreatedByTheFirstAsyncCommand) {
  // Run in a freshly started process so no earlier test has created it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit codes 3, 4 and 5 tell which check failed. _Exit skips destructors, so the unanswered
  // Probes and the pool threads cannot change the exit code.
  EXPECT_EXIT(
      {
        if (runtime::created()) std::_Exit(3);
        Probe sync;
        Probe async;
        dispatch_in(table, sync.call("logout"));
        if (runtime::created()) std::_Exit(4);
        dispatch_in(table, async.call("get_api_key"));
        std::_Exit(runtime::created() ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Dispatch, ProductTableHasUniqueNamesWithinBounds) {
  std::set<std::string_view> seen;
  for (const auto& entry : command_table()) {
    // The bounds match the contract exactly: "login" is 5 bytes and "send_password_reset_email" is
    // 25.
    EXPECT_GE(entry.name.size(), 5u);
    EXPECT_LE(entry.name.size(), 25u);
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
    EXPECT_NE(entry.body, nullptr) << entry.name;
  }
}

TEST(Dispatch, ProductTableIsTheContract) {
  struct Row {
    std::string_view name;
    Mode mode;
    std::vector<std::string_view> keys;
  };
  const Row contract[] = {
      {"login", Mode::async, {"username", "password"}},
      {"register", Mode::async, {"username", "email", "password", "verificationCode"}},
      {"send_verification_code", Mode::async, {"email"}},
      {"send_password_reset_email", Mode::async, {"email"}},
      {"reset_password", Mode::async, {"email", "token"}},
      {"logout", Mode::sync, {}},
      {"stored_user", Mode::sync, {}},
      {"validate_session", Mode::async, {}},
      {"get_subscription", Mode::async, {}},
      {"detect_config_state", Mode::sync, {}},
      {"configure", Mode::async, {}},
      {"restore", Mode::sync, {}},
      {"self_test", Mode::async, {}},
      {"fix_all", Mode::async, {}},
      {"get_api_key", Mode::async, {}},
      {"list_models", Mode::async, {}},
      {"redeem", Mode::async, {"code"}},
      {"get_model", Mode::sync, {}},
      {"set_model", Mode::sync, {"model"}},
      {"change_password", Mode::async, {"oldPassword", "newPassword"}},
      {"resolve_username", Mode::sync, {"email"}},
      {"check_update", Mode::async, {}},
  };
  // Equal sizes, together with every contract name being found and the unique names checked in the
  // test above, mean the product table has no extra entries.
  ASSERT_EQ(command_table().size(), std::size(contract));
  for (const auto& row : contract) {
    const CommandEntry* found = nullptr;
    for (const auto& entry : command_table())
      if (entry.name == row.name) found = &entry;
    ASSERT_NE(found, nullptr) << row.name;
    EXPECT_EQ(found->mode, row.mode) << row.name;
    // Vector equality compares in order. Order matters because the first bad key in declared order
    // is the one reported.
    EXPECT_EQ(found->keys, row.keys) << row.name;
  }
}

TEST(Reply, AnswersExactlyOnce) {
  int calls = 0;
  std::string last;
  {
    Reply r([&](bool, std::string j) {
      ++calls;
      last = j;
    });
    // Only the call that settles returns true. Later resolve or reject calls return false and do
    // not reach the callback.
    EXPECT_TRUE(r.resolve("1"));
    EXPECT_FALSE(r.reject("2"));
    EXPECT_FALSE(r.resolve("3"));
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last, "1");
}

TEST(Reply, DroppedUnansweredRejectsWithAPlainString) {
  bool ok = true;
  std::string json;
  {
    // The Reply goes out of scope unanswered, so its destructor rejects it with a JSON string.
    Reply r([&](bool o, std::string j) { ok = o, json = j; });
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(nlohmann::json::parse(json).is_string());
}

TEST(Reply, ConcurrentAnswersFromManyThreadsSettleOnce) {
  std::atomic<int> calls{0};
  Reply r([&](bool, std::string) { calls++; });
  std::vector<std::thread> ts;
  std::atomic<int> wins{0};
  // Sixteen threads race to resolve the same Reply. Exactly one may win and reach the callback.
  for (int i = 0; i < 16; ++i) ts.emplace_back([&, i] { wins += r.resolve(std::to_string(i)) ? 1 : 0; });
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(wins, 1);
}

}  // namespace
}  // namespace tamri
