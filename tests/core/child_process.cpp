/*
 * Runs work in a forked child, so that a test can give it another user's identity or stop it at a
 * chosen system call. The outcome returns through a pipe as one string: "=" for a return, "!" and
 * a message for a throw, and nothing when the child died before writing. TracedChild keeps its
 * child stopped until the trace is set up, steps it with runTo, and is then ended by kill, finish
 * or its destructor; reaped_ records that the child has been collected.
 */
#include "core/child_process.hpp"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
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

// The guard is needed because some Linux architectures, such as arm64, have no plain rename call.
bool renames(long number) {
  switch (number) {
#ifdef SYS_rename
    case SYS_rename:
#endif
    case SYS_renameat:
    case SYS_renameat2: return true;
    default: return false;
  }
}

bool changesFiles(long number) {
  switch (number) {
#ifdef SYS_rename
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
    case SYS_unlinkat: return true;
    default: return false;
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
    // The user comes last: once setuid has given up root, setgroups and setgid would be refused.
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(user.uid()) == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      outcome = outcomeOf(work);
    }
    writeAll(pipe.write.get(), outcome);
    ::_exit(0);
  }
  // While the parent holds a write end, readAll would never see the end of the pipe.
  pipe.write.reset();
  std::string outcome;
  // Read before waiting: a child with more to say than the pipe holds would block in its write
  // while the parent waited.
  readAll(pipe.read.get(), outcome);
  pipe.read.reset();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (outcome == "=") return std::nullopt;
  if (outcome.empty()) return "the child ended without a word";
  return outcome.substr(1);
}

// A child that runs `work` under our trace, its outcome (see outcomeOf) written to
// a pipe. It waits stopped until traced from here.
class TracedChild {
 public:
  explicit TracedChild(const std::function<void()>& work) {
    Pipe pipe = makePipe();
    pid_ = ::fork();
    if (pid_ == 0) {
      pipe.read.reset();
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(99);
      ::raise(SIGSTOP);
      writeAll(pipe.write.get(), outcomeOf(work));
      ::_exit(0);
    }
    pipe.write.reset();
    outcome_ = std::move(pipe.read);
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return;
    reaped_ = !WIFSTOPPED(status);
    // TRACESYSGOOD marks system call stops with 0x80, so a real SIGTRAP isn't taken for one;
    // EXITKILL ends the child if the test process dies.
    traced_ = !reaped_ && ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
  }
  ~TracedChild() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TracedChild(const TracedChild&) = delete;
  TracedChild& operator=(const TracedChild&) = delete;

  bool traced() const { return traced_; }

  // Lets the child run to the entry of the nth system call that `counted` picks:
  // true when it is held there, false when it ended first, nothing when the trace
  // failed.
  std::optional<bool> runTo(int nth, bool (*counted)(long)) {
    int seen = 0;
    int pending = 0;  // a signal for the child, handed on when it goes on
    while (true) {
      if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, pending) != 0) return std::nullopt;
      pending = 0;
      int status = 0;
      if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        reaped_ = true;
        return false;
      }
      // Other stops come from signals meant for the child, kept to be delivered at the next
      // PTRACE_SYSCALL.
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        pending = WSTOPSIG(status);
        continue;
      }
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) return std::nullopt;
      // A call stops the child at its entry and again at its exit. Counting entries alone keeps
      // nth 2 from meaning the first call's exit, and at an entry the kernel has not yet carried
      // out the call.
      if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !counted(static_cast<long>(info.entry.nr))) continue;
      if (++seen == nth) return true;
    }
  }

  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Keeps the destructor from signalling a pid that may by now belong to another process.
    reaped_ = true;
  }

  // Lets a held child go on untraced and waits for its end: its outcome.
  std::string finish() {
    // A held child can neither write to its pipe nor close it, so it must go on before the read.
    if (!reaped_) ::ptrace(PTRACE_DETACH, pid_, nullptr, 0);
    std::string outcome;
    readAll(outcome_.get(), outcome);
    if (!reaped_) ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
    return outcome;
  }

 private:
  pid_t pid_ = -1;
  Fd outcome_;
  bool traced_ = false;
  bool reaped_ = false;
};

// Work with three such calls gives true for nth 1 to 3 and false for 4, so a caller can count up
// until false.
std::optional<bool> killAtFileChange(int nth, const std::function<void()>& work) {
  TracedChild child(work);
  if (!child.traced()) return std::nullopt;
  std::optional<bool> held = child.runTo(nth, changesFiles);
  if (held && *held) child.kill();
  return held;
}

std::optional<std::string> heldAtFirstRename(const std::function<void()>& work,
                                             const std::function<void()>& meanwhile) {
  TracedChild child(work);
  if (!child.traced()) return "not traced";
  std::optional<bool> held = child.runTo(1, renames);
  if (!held) return "not traced";
  if (!*held) return "no rename";
  meanwhile();
  std::string outcome = child.finish();
  if (outcome == "=") return std::nullopt;
  if (outcome.empty()) return "the child ended without a word";
  return outcome.substr(1);
}

Subreaper::Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

Subreaper::~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

void Subreaper::reapAll() const {
  // Ends when waitpid fails because no child is left (ECHILD); an interrupted wait is tried again.
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

}  // namespace vesk::test
