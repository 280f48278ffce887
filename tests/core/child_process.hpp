#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/throwaway_user.hpp"

namespace vesk::test {

// Runs `work` in a child process as `user`, with `tmp` as its temporary directory:
// the description of what it threw, or nothing when it returned.
std::optional<std::string> failureAs(const ThrowawayUser& user, const std::filesystem::path& tmp,
                                     const std::function<void()>& work);

// Runs `work` in a child process and kills it with SIGKILL just before its `nth`
// system call that renames or removes a file: true when it was killed there, false
// when it ended first, nothing when the child cannot be traced here.
std::optional<bool> killAtFileChange(int nth, const std::function<void()>& work);

// Runs `work` in a child process, holds it just before its first system call that
// renames a file, runs `meanwhile` while it is held, then lets it go on to its end:
// the description of what `work` threw, or nothing when it returned; "not traced"
// when the child cannot be traced here, "no rename" when it ended without one.
std::optional<std::string> heldAtFirstRename(const std::function<void()>& work, const std::function<void()>& meanwhile);

// For its scope, processes that the test's children leave behind are handed to the
// test's process when their parent dies; reapAll waits for every one of them.
class Subreaper {
 public:
  Subreaper();
  ~Subreaper();
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;
  void reapAll() const;
};

}  // namespace vesk::test
