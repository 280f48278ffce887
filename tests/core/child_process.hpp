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

}  // namespace vesk::test
