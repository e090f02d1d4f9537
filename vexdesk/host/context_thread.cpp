/*
 * Runs the context builder on a pthread of its own with an 8 MiB stack and joins it before
 * returning. ThreadWork carries the builder in and the result out. An exception on the thread is
 * printed and leaves the result empty. The caller turns that, or a thread that cannot be started,
 * into a fatal exit.
 */
#include "context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace host {

namespace {

struct ThreadWork {
  std::function<AppContext()> build;
  std::optional<AppContext> result;
};

void* context_thread_main(void* arg) {
  auto* work = static_cast<ThreadWork*>(arg);
  // Linux keeps 15 bytes of a thread name; the rest is cut.
  const std::string name = std::string(kContextThreadName).substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  try {
    // On a throw the result stays nullopt, which the joining side reads as a panic.
    work->result = work->build();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' panicked: %s\n", kContextThreadName, e.what());
  } catch (...) {
    std::fprintf(stderr, "thread '%s' panicked\n", kContextThreadName);
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // std::exit runs atexit handlers and static destructors before ending with code 101.
  std::exit(kFatalExitCode);
}

}  // namespace

AppContext build_on_context_thread(std::function<AppContext()> build) {
  ThreadWork work{std::move(build), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread{};
  // A failed stack size setting skips pthread_create, and its error code is the one reported.
  if (rc == 0) rc = pthread_create(&thread, &attr, &context_thread_main, &work);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string(kThreadStartFailed) + ": " + std::strerror(rc));
  // Joining before `work` leaves scope keeps the stack object the thread writes into alive until
  // it is done.
  pthread_join(thread, nullptr);
  if (!work.result) fatal(kContextPanicked);
  return std::move(*work.result);
}

}  // namespace host
