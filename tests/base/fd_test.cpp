/*
 * Exercises the owning descriptor type and the pipe read and write helpers on real pipes.
 * Ownership is followed by keeping the raw number and asking the kernel whether it is still open.
 * The transfer tests close the write end before expecting the reader to finish, because a pipe
 * reports its end only once no writer is left.
 */
#include "base/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace vesk {
namespace {

// The answer holds only until another open reuses the number, so the tests ask right after the
// close.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesOnceWhoeverOwnsItLast) {
  Pipe pipe = makePipe();
  int read = pipe.read.get();
  {
    Fd moved = std::move(pipe.read);
    EXPECT_FALSE(pipe.read.valid());
    Fd assigned;
    assigned = std::move(moved);
    // Two moves have passed the descriptor on without closing it; assigned closes it at the end of
    // this block.
    EXPECT_TRUE(isOpen(read));
  }
  EXPECT_FALSE(isOpen(read));

  int write = pipe.write.release();
  // After release the object owns nothing, so reset must leave the number open.
  pipe.write.reset();
  EXPECT_TRUE(isOpen(write));
  Fd again(write);
  EXPECT_EQ(again.close(), 0);
  EXPECT_FALSE(isOpen(write));
  EXPECT_EQ(again.close(), 0);  // nothing left to close
}

TEST(Fd, WriteAllGoesOnAfterShortWritesAndReadAllReadsToTheEnd) {
  // Far more than a pipe holds, so the writes come back short while the reader drains.
  std::string bytes(3 * 1024 * 1024 + 17, 'x');
  // Marks a byte every 4093 positions, off the usual 4096 boundary, so lost or swapped pieces show
  // up in the comparison.
  for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
  Pipe pipe = makePipe();
  std::string received;
  int readError = -1;
  // Has to run before writeAll, which would otherwise block forever on a full pipe.
  std::thread reader([&] { readError = readAll(pipe.read.get(), received); });
  EXPECT_EQ(writeAll(pipe.write.get(), bytes), 0);
  pipe.write.reset();
  reader.join();
  EXPECT_EQ(readError, 0);
  EXPECT_EQ(received, bytes);
}

TEST(Fd, ReadAllKeepsToItsBound) {
  struct Case {
    std::size_t size, limit;
    int error;
  };
  // The bound is inclusive: 10 of 10 passes, 11 of 10 is EFBIG.
  for (const Case& c : {Case{0, 0, 0}, Case{10, 10, 0}, Case{11, 10, EFBIG}, Case{20000, 16384, EFBIG}}) {
    Pipe pipe = makePipe();
    ASSERT_EQ(writeAll(pipe.write.get(), std::string(c.size, 'b')), 0);
    pipe.write.reset();
    std::string bytes;
    EXPECT_EQ(readAll(pipe.read.get(), bytes, c.limit), c.error) << c.size << " of " << c.limit;
    EXPECT_LE(bytes.size(), c.limit);
    if (c.error == 0) {
      EXPECT_EQ(bytes.size(), c.size);
    }
  }
}

TEST(Fd, FailuresAreTheirErrno) {
  Pipe pipe = makePipe();
  pipe.read.reset();
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // Without the block, SIGPIPE would end the process before writeAll could return EPIPE.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  EXPECT_EQ(writeAll(pipe.write.get(), "nobody reads this"), EPIPE);
  timespec zero{0, 0};
  // Takes the pending signal away; restoring the mask first would deliver it.
  sigtimedwait(&pipeSignal, nullptr, &zero);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  std::string bytes;
  EXPECT_EQ(readAll(pipe.write.get(), bytes), EBADF);
  EXPECT_EQ(readEach(pipe.write.get(), 16, [](std::string_view) {}), EBADF);
}

TEST(Fd, ReadEachHandsOnPiecesOfAtMostItsSize) {
  Pipe pipe = makePipe();
  ASSERT_EQ(writeAll(pipe.write.get(), std::string(100, 'c')), 0);
  pipe.write.reset();
  std::string whole;
  std::size_t largest = 0;
  EXPECT_EQ(readEach(pipe.read.get(), 7,
                     [&](std::string_view piece) {
                       largest = std::max(largest, piece.size());
                       whole += piece;
                     }),
            0);
  EXPECT_EQ(whole, std::string(100, 'c'));
  EXPECT_LE(largest, 7u);
}

}  // namespace
}  // namespace vesk
