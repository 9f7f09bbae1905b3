// The I/O queues and threads: start and stop of the threads, handles and
// waits, chaining on one descriptor and the queue report, the limits of a
// queue, the operations the threads carry out and their flushes.
#include "io/queues/queue.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "exec/threads/sem.hpp"
#include "tests/io/queues/queue_fixture.hpp"

using namespace zyk;
using namespace zyk::io;
using namespace zyk::iotest;

namespace {

std::string fmt5(int64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%5lld", (long long)v);
  return b;
}

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

TEST_F(Queues, ThreadsStartWithTheFirstAsynchronousOpenAndStopInOrder) {
  ipar(P::NUMIOQ) = 2;
  ipar(P::NUMSTP) = 2;
  ipar(P::IPRDBG) = 0x40;  // the semaphore history tells which node posted
  int64_t lu[2] = {};
  testing::internal::CaptureStdout();
  ASSERT_EQ(open_unit("ASYNC", 5, 512, 1, &lu[0], Where::Disk), 0);
  const std::string started =
      zyk_test::without_binding_lines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(started,
            "\n Starting 2 I/O threads.\n"
            "    I/O thread 1 is starting.\n    I/O thread 1 started.\n"
            "    I/O thread 2 is starting.\n    I/O thread 2 started.\n"
            "\n Starting 2 I/O threads.\n"
            "    I/O thread 1 is starting.\n    I/O thread 3 started.\n"
            "    I/O thread 2 is starting.\n    I/O thread 4 started.\n");
  EXPECT_EQ(zykdat_[dat::IORUN], 4);
  EXPECT_EQ(zykdat_[dat::NQUEUES], 2);
  EXPECT_EQ(zykdat_[dat::NQTHREADS], 2);
  for (int k = 1; k <= 4; ++k) EXPECT_GT(zykdat_[dat::IOPID + k], 0) << "thread " << k;
  testing::internal::CaptureStdout();
  ASSERT_EQ(open_unit("AGAIN", 5, 512, 1, &lu[1], Where::Disk), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("Starting"), std::string::npos)
      << "the threads start once";
  for (int64_t& u : lu) ASSERT_EQ(zyk__close_(&u), 0);

  EXPECT_EQ(stop(),
            "\n Ending   4 I/O threads.\n"
            "    I/O thread 1 is ending.\n    I/O thread 2 is ending.\n"
            "    I/O thread 3 is ending.\n    I/O thread 4 is ending.\n");
  EXPECT_EQ(zykdat_[dat::IORUN], 0);
  EXPECT_EQ(zykdat_[dat::NQUEUES], 0);
  EXPECT_EQ(zykdat_[dat::NQTHREADS], 0);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(zykdat_[dat::IOPID + k], 0);
  EXPECT_EQ(ipar(P::NUMIOS), 0);
  // Thread slot j is node -(j + 1) and posts the done semaphore of its
  // queue (its start and its completions).
  for (int q = 0; q < 2; ++q) {
    std::set<int> nodes;
    for (int i = 0; i < ZYKSEM.nhist.load() && i < kSemHistory; ++i)
      if (ZYKSEM.history[i].address == &ZYKSEM.sem_io_out[q] && ZYKSEM.history[i].op == 1)
        nodes.insert(ZYKSEM.history[i].node);
    EXPECT_EQ(nodes, (std::set<int>{-(2 * q + 1), -(2 * q + 2)})) << "queue " << q;
  }
}

// With IOSYNC 1 no thread is started; with IOSYNC below 0 none is either,
// and the files opened under it, which are asynchronous, are served by the
// calling thread.
TEST_F(Queues, WithoutThreadsTheCallerServesAsynchronousFiles) {
  for (int64_t iosync : {int64_t(1), int64_t(-1)}) {
    SCOPED_TRACE(iosync);
    ipar(P::IOSYNC) = iosync;
    int64_t lu = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_unit("NOTHREADS", 5, 512, 1, &lu, Where::Disk), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(zykdat_[dat::IORUN], 0);
    EXPECT_EQ(fil_at(fil::MODE, int(lu)), iosync < 0 ? -1 : 0);
    const int64_t buf = test::get_region(512, "buf").md1, back = test::get_region(512, "back").md1;
    for (int i = 0; i < 512; ++i) word(buf)[i] = i + 0.25;
    const double one = 1;
    const int64_t n = 512, nowait = 0, move = 1;
    int64_t handle = -1, mem = back;
    ASSERT_EQ(zyk__write_(&lu, &one, &buf, &n, &handle, &nowait), 0);
    EXPECT_EQ(handle, 0) << "nothing is left pending";
    ASSERT_EQ(zyk__read_(&lu, &one, &mem, &n, &move, &handle, &nowait), 0);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(std::memcmp(word(buf), word(back), 8 * 512), 0);
    ASSERT_EQ(zyk__close_(&lu), 0);
  }
}

TEST_F(Queues, HandlesAreReturnedAndClearedByTheWait) {
  start(1, 1);
  int64_t lu = 0;
  ASSERT_EQ(open_unit("HANDLES", 5, 512, 2, &lu, Where::Disk), 0);
  const int64_t buf = test::get_region(1024, "buf").md1, back = test::get_region(1024, "back").md1;
  for (int i = 0; i < 1024; ++i) word(buf)[i] = 3.0 * i - 1;
  const int64_t n = 512, nowait = 0, move = 1;
  int64_t h[2] = {};
  for (int r = 0; r < 2; ++r) {
    const double daddr = 1 + 512.0 * r;
    const int64_t mem = buf + 512 * r;
    ASSERT_EQ(zyk__write_(&lu, &daddr, &mem, &n, &h[r], &nowait), 0);
  }
  EXPECT_EQ(h[0], 1) << "task 0 of queue 0";
  EXPECT_EQ(h[1], 2);
  EXPECT_EQ(ipar(P::NUMIOS), 2);
  for (int64_t& x : h) {
    EXPECT_EQ(zyk__wait_(&x), 0);
    EXPECT_EQ(x, 0);
  }
  EXPECT_EQ(ipar(P::NUMIOS), 0);
  int64_t mem = back, hr = 0;
  const double one = 1;
  const int64_t all = 1024;
  ASSERT_EQ(zyk__read_(&lu, &one, &mem, &all, &move, &hr, &nowait), 0);
  EXPECT_GE(hr, 1);
  EXPECT_LE(hr, 3999);
  EXPECT_EQ(zyk__wait_(&hr), 0);
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(std::memcmp(word(buf), word(back), 8 * 1024), 0);
  EXPECT_EQ(zykdat_[dat::CHAN_THREAD_WRITE], 2) << "counted by the thread, unstriped slot 0";
  EXPECT_EQ(zykdat_[dat::CHAN_THREAD_READ], 1);
  EXPECT_EQ(zykdr8_[dr8::CHAN_THREAD_READ_BYTES], 8.0 * 1024);
  ASSERT_EQ(zyk__close_(&lu), 0);

  // Nothing to wait for: 0 at once, nothing touched.
  int64_t none = 0;
  double time = 7;
  int64_t itp = 7, op = 7;
  EXPECT_EQ(zyk__wait3(&none, 0, &time, &itp, &op), 0);
  EXPECT_EQ(zykdat_[dat::WAIT_QUEUE], -1);
  EXPECT_EQ(time, 7);
}

// A handle that is not in flight, never issued or waited for already, has
// no completion coming: its wait is error 9 at once, whatever the handle,
// and takes nothing from the transfer that is in flight meanwhile.
TEST_F(Queues, AWaitForAHandleNotInFlightIsRefusedAtOnce) {
  start(1, 2);
  int64_t lu = 0;
  ASSERT_EQ(open_unit("STRAY", 5, 512, 1, &lu, Where::Disk), 0);
  const int64_t buf = test::get_region(512, "buf").md1, back = test::get_region(512, "back").md1;
  for (int i = 0; i < 512; ++i) word(buf)[i] = 0.5 * i + 1;
  const double one = 1;
  const int64_t n = 512, nowait = 0, move = 1;
  int64_t h = 0;
  ASSERT_EQ(zyk__write_(&lu, &one, &buf, &n, &h, &nowait), 0);
  ASSERT_EQ(h, 1);
  auto refused = [](int64_t handle) {
    SCOPED_TRACE(handle);
    ipar(P::NERROR) = 0;
    int64_t copy = handle;
    EXPECT_EQ(zyk__wait_(&copy), 1);
    EXPECT_EQ(ipar(P::NERROR), err::WAIT);
    EXPECT_EQ(test::error_detail(1), handle);
    EXPECT_EQ(test::error_detail(5), 11);
    EXPECT_EQ(copy, handle) << "the caller's handle is left as it was";
  };
  for (int64_t stray : {5, 3999, 4000}) refused(stray);
  EXPECT_EQ(ipar(P::NUMIOS), 1) << "the write is still to be waited for";
  EXPECT_EQ(zyk__wait_(&h), 0);
  EXPECT_EQ(h, 0);
  refused(1);  // waited for already
  int64_t mem = back;
  ASSERT_EQ(zyk__read_(&lu, &one, &mem, &n, &move, &h, &nowait), 0);
  EXPECT_EQ(zyk__wait_(&h), 0);
  EXPECT_EQ(std::memcmp(word(buf), word(back), 8 * 512), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Queues, AWaitConsumesEarlierCompletionsFirst) {
  start(1, 1);
  const int64_t fd = open_file("order");
  ASSERT_GT(fd, 0);
  std::vector<char> a(4096, 'a'), b(4096, 'b'), none(8);
  int64_t ha = post(fd, a.data(), 0, 4096, 1), hb = post(fd, b.data(), 4096, 4096, 1);
  int64_t hz = post(fd, none.data(), 0, 0, 0);  // a read of no bytes
  ASSERT_EQ(ha, 1);
  ASSERT_EQ(hb, 2);
  EXPECT_EQ(wait_task(&hb), 4096) << "the count of the last chunk";
  EXPECT_EQ(hb, 0);
  EXPECT_EQ(ZYKIO[0].task[0].cmd_op.load(), OP_WAITED) << "consumed by the later wait";
  EXPECT_EQ(ipar(P::NUMIOS), 2);
  EXPECT_EQ(wait_task(&ha), 4096) << "returns at once with its status";
  EXPECT_EQ(ZYKIO[0].task[0].cmd_op.load(), OP_FREE);
  EXPECT_EQ(wait_task(&hz), 0);
  EXPECT_EQ(ipar(P::NUMIOS), 0);
  zyk__close3(-1, 0, path_.c_str(), fd);
}

// Holds the lock of standard output: an I/O thread that reports a failed
// transfer stops there, which keeps its task pending.
class StdoutHeld {
 public:
  StdoutHeld() { flockfile(stdout); }
  ~StdoutHeld() { release(); }
  void release() {
    if (held_) funlockfile(stdout);
    held_ = false;
  }

 private:
  bool held_ = true;
};

TEST_F(Queues, WritesOnOneDescriptorAreChainedInOrderAndReported) {
  start(1, 2);
  ipar(P::IFKEEP) = 1;
  const int64_t fd = open_file("chained");
  ASSERT_GT(fd, 0);
  IoArea& a = ZYKIO[0];
  const int32_t first = a.qenter.load();
  std::vector<char> none(8), w1(4096, 'A'), w2(4096, 'B');
  testing::internal::CaptureStdout();
  StdoutHeld held;
  // A read beyond the end of the empty file fails; its report keeps it active.
  int64_t hr = post(fd, none.data(), 0, 8, 0);
  const int64_t tr = hr - 1;
  while (a.task[tr].cmd_stat.load() != kActive) sched_yield();
  int64_t h1 = post(fd, w1.data(), 0, 4096, 1), h2 = post(fd, w2.data(), 0, 4096, 1);
  EXPECT_EQ(a.task[h1 - 1].cmd_stat.load(), kLinked);
  EXPECT_EQ(a.task[h2 - 1].cmd_stat.load(), kLinked);
  zyk__prtioq_();
  std::fflush(stdout);
  held.release();
  EXPECT_EQ(wait_task(&h2), 4096);
  EXPECT_EQ(wait_task(&hr), -1);
  EXPECT_EQ(wait_task(&h1), 4096);
  const std::string out = testing::internal::GetCapturedStdout();

  const std::string fd5 = fmt5(fd);
  auto row = [](int32_t i) {
    char b[16];
    std::snprintf(b, sizeof b, "  0 %8d", i);
    return std::string(b);
  };
  const std::string report =
      "\nI/O QUEUE STATUS:\n\nTransaction Statistics:\n\nCurrent number outstanding...=3\n"
      "Writes in queue   0..........=2\n"
      "Maximum striped tasks........=0/2000\nMaximum file tasks...........=3/4000\n"
      "\nqueue   slot   tid   fd    opr      status\n"
      "=====   ====   ===   ===   ======   ======\n" +
      row(first) + "     0 " + fd5 + "     READ   LNK" + fmt5(first + 1).substr(2) +
      " <-QDONE <-QWAITED\n" + row(first + 1) + "     1 " + fd5 + "    WRITE   LNK" +
      fmt5(first + 2).substr(2) + " <-QACTIVE\n" + row(first + 2) + "     2 " + fd5 +
      "    WRITE   LINKED\n" + row(first + 3) + "     0     0   WAITED        0 <-QENTER\n";
  EXPECT_NE(out.find(report), std::string::npos) << out;
  EXPECT_NE(out.find("Bytes transferred...=0, Words=0"), std::string::npos) << out;
  EXPECT_EQ(a.qwrites.load(), 0);
  zyk__close3(-1, 0, path_.c_str(), fd);
  EXPECT_EQ(file_words(path_).size(), 512u);
  std::ifstream in(path_, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string(4096, 'B')) << "the later write ran last";
}

TEST_F(Queues, TheTaskAfterTheLastFreeRecordEndsTheRun) {
  for (int64_t t = 0; t < kRingSize - 1; ++t) ASSERT_EQ(zyk__gettid(&ZYKIO[0], err::WRITE), t);
  EXPECT_EQ(zyk__gettid(&ZYKIO[0], err::WRITE), 3999) << "the 4000th gets the last record";
  EXPECT_EQ(ipar(P::MAXTID), 4000);
  EXPECT_EQ(zyk__gettid(&ZYKIO[1], err::WRITE), 0) << "every queue has records of its own";
  test::expect_run_ended([] { zyk__gettid(&ZYKIO[0], err::WRITE); },
                         "zyk__gettid: ERROR: All 4000 TIDs Busy!");
  EXPECT_EQ(ipar(P::NERROR), err::WRITE);
}

// A transfer that would leave fewer free records than one per queue and
// stripe is completed before the call returns.
TEST_F(Queues, NearlyFullQueuesCompleteTransfersAtOnce) {
  struct Case {
    int64_t numioq, numstp, handles;
  };
  for (const Case& c : {Case{1, 1, 3998}, Case{2, 3, 3993}}) {
    SCOPED_TRACE(testing::Message() << c.numioq << " x " << c.numstp);
    start(1, 1);
    const int64_t fd = open_file("full");
    ASSERT_GT(fd, 0);
    ipar(P::NUMIOQ) = c.numioq;
    ipar(P::NUMSTP) = c.numstp;
    std::vector<double> words(size_t(c.handles + 2));
    std::vector<int64_t> h(size_t(c.handles));
    for (int64_t i = 0; i < c.handles; ++i) {
      words[size_t(i)] = double(i);
      h[size_t(i)] = post(fd, &words[size_t(i)], 8.0 * double(i), 8, 1);
      ASSERT_EQ(h[size_t(i)], i + 1);
    }
    for (int64_t i = c.handles; i < c.handles + 2; ++i)
      EXPECT_EQ(post(fd, &words[size_t(i)], 8.0 * double(i), 8, 1), 0) << "completed at once";
    EXPECT_EQ(ipar(P::NUMIOS), c.handles);
    EXPECT_EQ(ipar(P::MAXTID), c.handles + 1);
    for (int64_t& x : h) ASSERT_EQ(zyk__wait_(&x), 0);
    EXPECT_EQ(ipar(P::NUMIOS), 0);
    std::vector<double> back(words.size());
    ASSERT_EQ(pread(int(fd), back.data(), 8 * back.size(), 0), ssize_t(8 * back.size()));
    EXPECT_EQ(back, words);
    zyk__close3(-1, 0, path_.c_str(), fd);
    stop();
    ipar(P::MAXTID) = 0;
  }
}

// Writes to /dev/null, whose flushes fail: an I/O thread flushes a write
// chunk when IOTYPE is 3 and the transfer is longer than 65535 bytes, or
// when IREST > 0; after a failed flush it goes on with a caution, except
// under IREST, where the transfer stops with status -1 after the caution
// (a restart relies on what was flushed). The calling thread flushes under
// IOTYPE 3 or IREST > 0 and stops.
TEST_F(Queues, WriteChunksAreFlushedByTheRules) {
  start(1, 1);
  const int64_t fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    int64_t who, iotype, irest, bytes, chunk;
    int flushes;
    int64_t status;
  };
  const Case cases[] = {
      {-1, 3, 0, 65536, 0, 1, 0}, {-1, 3, 0, 65535, 0, 0, 0},      {-1, 0, 1, 100, 0, 1, -1},
      {-1, 0, 0, 65536, 0, 0, 0}, {-1, 3, 0, 65536, 16384, 4, 0},  {-1, 0, 1, 65536, 16384, 1, -1},
      {-1, 3, 1, 65536, 16384, 1, -1},
      {0, 3, 0, 100, 0, 1, -1},   {0, 0, 1, 100, 0, 1, -1},       {0, 0, 0, 65536, 0, 0, 0},
  };
  std::vector<char> buf(65536, 'x');
  const int64_t chunk0 = zykdat_[dat::MAX_IO_BYTES];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "who " << c.who << " IOTYPE " << c.iotype << " IREST "
                                    << c.irest << " bytes " << c.bytes << " chunk " << c.chunk);
    ipar(P::IOTYPE) = c.iotype;
    ipar(P::IREST) = c.irest;
    zykdat_[dat::MAX_IO_BYTES] = c.chunk > 0 ? c.chunk : chunk0;
    testing::internal::CaptureStdout();
    const int64_t st =
        zyk__rw3(c.who, 0, -1, fd, 5, address_of(buf.data()), 0, c.bytes, 1, 1, c.iotype);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, c.status);
    if (c.who < 0)
      EXPECT_EQ(count_of(out, "\nzyk__io: CAUTION:\nzyk__io: fsync returned status = -1\n"),
                c.flushes)
          << out;
    else
      EXPECT_EQ(count_of(out, "zyk__rw3:     0:fsync returned status = -1\n"), c.flushes) << out;
  }
  close(int(fd));
}

TEST_F(Queues, TheThreadsOpenSizeAndCloseFiles) {
  start(1, 1);
  ipar(P::IFKEEP) = 1;
  ipar(P::IOLAST) = 1;
  const std::string path = dir_ + "/made";
  testing::internal::CaptureStdout();
  const mode_t old = umask(022);
  const int64_t fd = zyk__open3(-1, 0, path.c_str(), 100);
  umask(old);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " IOLAST=1; Writing end-of-file for " + path + "\n");
  ASSERT_GT(fd, 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "mode 0666 under the umask";
  double bytes = 0;
  zyk__fsize3(-1, 0, fd, &bytes);
  EXPECT_EQ(bytes, 2.0 * double(zykdat_[dat::DIO_BLOCK]))
      << "a file of one block or less gets its end-of-file block at the first boundary";
  zyk__close3(-1, 0, path.c_str(), fd);
  EXPECT_EQ(fcntl(int(fd), F_GETFD), -1) << "closed";

  // A file that must not exist yet, and one that must exist.
  testing::internal::CaptureStdout();
  EXPECT_EQ(zyk__open3(-1, 0, path.c_str(), 0), -1);
  const std::string refused = testing::internal::GetCapturedStdout();
  EXPECT_NE(refused.find("zyk__io:      1:fd = open(path, flags, mode)\n"), std::string::npos);
  EXPECT_NE(refused.find("zyk__io:      1:System error condition 17, "), std::string::npos)
      << refused;
  ipar(P::IEXIST) = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(zyk__open3(-1, 0, (path + "missing").c_str(), 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "silent while IEXIST is not 0";
  testing::internal::CaptureStdout();
  zyk__fsize3(-1, 0, 999, &bytes);
  const std::string sized = testing::internal::GetCapturedStdout();
  EXPECT_EQ(bytes, 0);
  EXPECT_NE(sized.find("zyk__io:      1:-1 = lseek(999, 0, SEEK_END)\n"), std::string::npos);
  EXPECT_NE(sized.find("zyk__fsize3:Fatal Error Seeking to End of File."), std::string::npos);
}

// IOFCHK raised after the threads started in simple mode: their queue
// chains nothing, or the chained tasks would never run.
TEST_F(Queues, ThreadsInSimpleModeGetNoChainedTasks) {
  start(1, 2, 0);
  ipar(P::IOFCHK) = 2;
  const int64_t fd = open_file("simple");
  ASSERT_GT(fd, 0);
  EXPECT_EQ(fcheck, 2);
  std::vector<char> a(4096, 'a');
  int64_t h[8];
  for (int64_t& x : h) {
    x = post(fd, a.data(), 0, 4096, 1);
    ASSERT_GT(x, 0);
    EXPECT_NE(ZYKIO[0].task[x - 1].cmd_stat.load(), kLinked);
  }
  for (int64_t& x : h) EXPECT_EQ(wait_task(&x), 4096);
  zyk__close3(-1, 0, path_.c_str(), fd);
}

TEST_F(Queues, AnIoPriorityOutsideThePolicysRangeEndsTheRun) {
  ipar(P::ISCOPE) = 0x40 | 5;  // the ordinary policy has the one priority 0
  ipar(P::NUMIOQ) = 1;
  ipar(P::NUMSTP) = 1;
  test::expect_run_ended([] { zyk__ioini_(); },
                         " Changing the scheduling priority of the I/O threads\\.\n"
                         "    Default priority\\.\\.\\.\\.\\.= 0\n(.|\n)*"
                         "zyk__fork: Error specifying I/O priority\\.\n(.|\n)*"
                         "           Priority increment\\.\\.\\.=5\n"
                         "           New I/O priority\\.\\.\\.\\.\\.=5\n");
  EXPECT_EQ(ipar(P::NERROR), err::SYSTEM);
}

// A completion posted for a task that is not in the ring: the wait reports
// that it found no done task, with the queue report, and ends the run.
TEST_F(Queues, AWaitThatFindsNoDoneTaskEndsTheRun) {
  const int64_t t = zyk__gettid(&ZYKIO[0], err::READ);
  ZYKIO[0].task[t].cmd_op.store(OP_READ);
  test::expect_run_ended(
      [t] {
        zyk__semop(&ZYKSEM.sem_io_out[0], 1, 0);
        int64_t rettid = t + 1;
        wait_task(&rettid);
      },
      "zyk__wait3: Done transaction not found\\.\nzyk__wait3: tid\\.\\.\\.\\.\\.=0\n"
      "zyk__wait3: cmd_op\\.\\.=4\n(.|\n)*I/O QUEUE STATUS:(.|\n)*ZYK_ERR_WAIT");
  EXPECT_EQ(ipar(P::NERROR), err::WAIT);
  EXPECT_EQ(test::error_detail(1), t + 1);
  EXPECT_EQ(test::error_detail(2), 0);
}

}  // namespace
