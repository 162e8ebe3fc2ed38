/*
 * Builds the AppContext on a new thread with an 8 MiB stack and blocks until that thread ends. The
 * worker expands the embedded bridge script and window icon and fills in the product fields. It
 * leaves either a context or an error text in a ContextJob that the caller reads only after the
 * join. A thread that cannot be started, or a context that is missing, ends the process through
 * fail_fatally with status 101.
 */
#include "app/app_context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "app/embedded.h"
#include "app/product.h"

namespace chatbloomed::app {

namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Written only by the worker thread and read only after pthread_join, which orders those writes
// before the reads.
struct ContextJob {
  std::optional<AppContext> context;
  std::string error;
};

void build_context(ContextJob& job) {
  auto script = expand(kBridgeScript);
  auto icon = expand(kWindowIconPng);
  // If either embedded file fails to expand, the context is left empty, which build_app_context
  // treats as fatal.
  if (!script || !icon) {
    job.error = "an embedded file is damaged";
    return;
  }
  AppContext context;
  context.name = kProductName;
  context.version = kProductVersion;
  context.window.title = kProductName;
  context.bridge_script = std::move(*script);
  context.icon_png = std::move(*icon);
  job.context = std::move(context);
}

// Exceptions are caught here because one escaping a thread's start function would terminate the
// process without a message.
void* context_thread(void* data) {
  auto& job = *static_cast<ContextJob*>(data);
  try {
    build_context(job);
  } catch (const std::exception& e) {
    job.error = e.what();
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context() {
  ContextJob job;
  pthread_attr_t attributes;
  // rc keeps the first nonzero pthread result; these functions return the error number rather than
  // setting errno, so strerror(rc) names it.
  int rc = pthread_attr_init(&attributes);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attributes, context_thread, &job);
    pthread_attr_destroy(&attributes);
    if (rc == 0) pthread_join(thread, nullptr);
  }
  if (rc != 0) fail_fatally("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  if (!job.context) fail_fatally("failed to create the generated application context: " + job.error);
  return std::move(*job.context);
}

void fail_fatally(std::string_view message) {
  // "%.*s" prints exactly size bytes, because a string_view need not end in a null.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace chatbloomed::app
