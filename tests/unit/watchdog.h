// A deadlock fails the test run instead of stalling it.
#ifndef GAUGE2XML_TESTS_UNIT_WATCHDOG_H_
#define GAUGE2XML_TESTS_UNIT_WATCHDOG_H_

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace g2x {

/// Runs `body` on a thread of its own and waits for it, generously: a
/// deadlock detector, not a speed check. A body that does not end stops the
/// test binary with `what` on standard error, as the threads it left
/// waiting cannot be joined. Rethrows what the body threw.
inline void without_deadlock(const std::string& what, std::function<void()> body) {
  std::packaged_task<void()> task(std::move(body));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    std::fprintf(stderr, "%s: still waiting after two minutes: a deadlock\n", what.c_str());
    std::abort();
  }
  runner.join();
  done.get();
}

}  // namespace g2x

#endif  // GAUGE2XML_TESTS_UNIT_WATCHDOG_H_
