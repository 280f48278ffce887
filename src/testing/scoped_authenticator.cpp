/*
 * Keeps a sheet for each request and finishes its controller either from a task posted to the main
 * queue or directly by index.
 */
#include "testing/scoped_authenticator.hpp"

#include "base/main_queue.hpp"

namespace vesk::testing_only {

void ScopedAuthenticator::perform(const std::shared_ptr<AuthorizationController>& controller,
                                  const std::shared_ptr<PresentationAnchor>& anchor) {
  sheets.push_back({controller, anchor});
  if (!respond) return;
  if (auto result = respond(*controller)) {
    // The task owns a share of the controller, which therefore lives until finish has run.
    mainQueue().post([controller, result = *result] { controller->finish(result); });
  }
}

void ScopedAuthenticator::answer(std::size_t index, const AuthorizationResult& result) {
  // A copy of the pointer, since a request made during finish could grow sheets and move its
  // entries.
  auto controller = sheets.at(index).controller;
  controller->finish(result);
}

}  // namespace vesk::testing_only
