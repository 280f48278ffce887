#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "platform/main_queue.hpp"

namespace vesk {

// How many offMain() jobs have not yet delivered their reply (tests wait for none).
inline std::atomic<int>& offMainPending() {
  static std::atomic<int> pending{0};
  return pending;
}

// Runs blocking `work` on a background thread, then `reply` on the main queue
// with the error it threw, none when it succeeded.
inline void offMain(std::function<void()> work, std::function<void(std::exception_ptr)> reply) {
  auto error = std::make_shared<std::exception_ptr>();
  ++offMainPending();
  postTaskAndReply(
      [work = std::move(work), error] {
        try {
          work();
        } catch (...) {
          *error = std::current_exception();
        }
      },
      [reply = std::move(reply), error] {
        --offMainPending();
        reply(*error);
      });
}

}  // namespace vesk
