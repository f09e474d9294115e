/*
 * Starts the program: it makes the process non-dumpable, sets up the shell with the opener plugin
 * and a handler that passes every page call to dispatch_command, and builds the application
 * context on its own thread with an 8 MiB stack. It then runs the shell with that context until
 * the shell returns. Every start-up failure goes through stop, which prints the message to stderr
 * and aborts rather than returning an error.
 */
#include "lib/entry.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "lib/dispatch.h"
#include "shell/shell.h"

namespace tamri {
namespace entry_detail {
namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// The caller and the context thread share this job. It can live on the caller's stack because the
// caller joins the thread before reading result.
struct ContextJob {
  ContextBuilder build;
  const shell::AssetSet* assets;
  std::optional<AppContext> result;
};

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// An exception from the builder aborts the whole process from this thread, so a normal return
// always leaves result filled.
void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result.emplace(job->build(*job->assets));
  } catch (const std::exception& e) {
    stop(e.what());
  } catch (...) {
    stop("unknown fault while building the application context");
  }
  return nullptr;
}

AppContext build_on_context_thread(ContextBuilder build, const shell::AssetSet& assets) {
  ContextJob job{build, &assets, std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, context_stack_bytes);
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "tamri-context");
  rc = pthread_join(thread, nullptr);
  if (rc != 0) stop(std::string("failed to join the context thread: ") + std::strerror(rc));
  if (!job.result) stop("the context thread ended without a context");
  return std::move(*job.result);
}

}  // namespace

void run_with(ContextBuilder build, const shell::AssetSet& assets) {
  // The process holds the login token and refresh cookie: no core dump, and
  // no other process of this user may read its memory.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    stop(std::string("cannot mark the process not dumpable: ") + std::strerror(errno));
  auto builder = shell::Builder::defaults();
  builder.plugin(shell::opener());
  builder.invoke_handler([](CommandCall call) { return dispatch_command(std::move(call)); });
  AppContext ctx = build_on_context_thread(build, assets);
  auto ran = builder.run(std::move(ctx));
  if (!ran) stop("error while running tamri application: " + ran.error());
}

}  // namespace entry_detail

void run() { entry_detail::run_with(build_app_context, shell::embedded_assets()); }

}  // namespace tamri
