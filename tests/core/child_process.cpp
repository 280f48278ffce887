/*
 * Runs test work in forked children, so that a change of user or a SIGKILL leaves the test process
 * alone. One function gets the outcome back through a pipe, as a string whose first character
 * tells success from failure. The other follows its child with ptrace and counts the system calls
 * that rename or remove files.
 */
#include "core/child_process.hpp"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/errors.hpp"
#include "base/fd.hpp"

namespace vesk::test {
namespace {

// "=" when `work` returned, else "!" and what it threw.
std::string outcomeOf(const std::function<void()>& work) {
  try {
    work();
    return "=";
  } catch (const Error& error) {
    return "!" + error.description();
  } catch (const std::exception& error) {
    return std::string("!") + error.what();
  }
}

bool changesFiles(long number) {
  switch (number) {
#ifdef SYS_rename
    // Some architectures have only the "at" forms of these calls, so the older numbers may be
    // undefined.
    case SYS_rename:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
#ifdef SYS_rmdir
    case SYS_rmdir:
#endif
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlinkat:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> failureAs(const ThrowawayUser& user, const std::filesystem::path& tmp,
                                     const std::function<void()>& work) {
  passwd* entry = ::getpwuid(user.uid());
  if (!entry) return "no password entry";
  gid_t gid = entry->pw_gid;
  Pipe pipe = makePipe();
  pid_t pid = ::fork();
  if (pid == 0) {
    pipe.read.reset();
    std::string outcome = "!couldn't become the user";
    // Groups and group ID go first: once setuid has given up root, neither may be changed.
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(user.uid()) == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      outcome = outcomeOf(work);
    }
    writeAll(pipe.write.get(), outcome);
    ::_exit(0);
  }
  // As long as the parent held a write end, the read below would never meet the end of the pipe.
  pipe.write.reset();
  std::string outcome;
  // Read before waiting: a long outcome could fill the pipe and block the child, while the parent
  // waited for its exit.
  readAll(pipe.read.get(), outcome);
  pipe.read.reset();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (outcome == "=") return std::nullopt;
  if (outcome.empty()) return "the child ended without a word";
  return outcome.substr(1);
}

std::optional<bool> killAtFileChange(int nth, const std::function<void()>& work) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(99);
    ::raise(SIGSTOP);
    outcomeOf(work);
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return std::nullopt;
  // TRACESYSGOOD adds 0x80 to the signal of system call stops, telling them from a real SIGTRAP.
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
  }
  int seen = 0;
  int pending = 0;  // a signal for the child, handed on when it goes on
  while (true) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pending) != 0) return std::nullopt;
    pending = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    if (WIFEXITED(status) || WIFSIGNALED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pending = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return std::nullopt;
    // A call stops at entry and at exit; counting entries only means that with nth = 2 the first
    // change happens and the second doesn't.
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !changesFiles(static_cast<long>(info.entry.nr))) continue;
    if (++seen < nth) continue;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return true;
  }
}

}  // namespace vesk::test
