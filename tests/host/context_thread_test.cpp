/*
 * Checks that build_on_context_thread runs the builder on another thread named "generated quori"
 * with at least 8 MiB of stack and returns what it built. It also checks that a builder that
 * throws ends the process with exit code 101 and a fixed message.
 */
#include "context_thread.hpp"

#include <pthread.h>

#include <stdexcept>

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  const pthread_t caller = pthread_self();
  bool other_thread = false;
  size_t stack = 0;
  char name[16] = {};
  AppContext built = build_on_context_thread([&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    AppContext context;
    context.product_name = "built";
    return context;
  });
  EXPECT_EQ(built.product_name, "built");
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, size_t{8 * 1024 * 1024});
  EXPECT_STREQ(name, "generated quori");
}

TEST(ContextThreadDeathTest, AFailingBuildEndsTheProcessWithCode101) {
  // The threadsafe style re-executes the test binary for the death test, which suits a statement
  // that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_on_context_thread(
                  []() -> AppContext { throw std::invalid_argument("invalid version: x"); }),
              testing::ExitedWithCode(101),
              "the generated Quorin `Context` panicked during creation\n$");
}

}  // namespace
}  // namespace host
