// Signals and the run timeout, each in a forked child that starts the library
// itself: the child's status and everything it wrote.
#include "exec/errors/signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "exec/threads/threads.hpp"
#include "startup_fixture.hpp"
#include "tests/exec/child.hpp"

namespace zyk::test {
namespace {

// Most tests fork through run_in_child: the child starts the library, provokes an end by a signal
// or a timeout, and the parent then judges the returned status, out and err. wait_for_the_end
// keeps such a child alive while the handler works. Two tests differ: one starts the library
// before the fork, and the errno test needs no child. The banner and the box are compared
// character by character, so their padding counts.
const std::string kBanner = " ZYK VERSION 12       Built on  5/12/2025\n";

// The name must be padded to eight characters, as "SYSTEM  " is: 11 + 8 + 4 gives the 23 columns
// of the star lines.
std::string box(const std::string& name8) {
  return lines({"", "", " **********************", " * FATAL ERROR IN ZYK *", " * ZYK_ERR_" + name8 + "   *",
                " * PROCESS=         0 *", " **********************"});
}

// Waits for the end of the run the signal started; returning means it never came.
void wait_for_the_end() {
  // 200 naps of 50 ms make about ten seconds. A handled signal can cut one usleep short, so a
  // single long sleep could end too early.
  for (int i = 0; i < 200; ++i) usleep(50000);
}

ChildResult run_with_timeout(const char* value, const std::function<void()>& body) {
  return run_in_child([&] {
    // The child inherits the environment of the test run, so the variable must be removed, not
    // just left alone, for the unset case.
    if (value)
      setenv("ZYKTIMEOUT", value, 1);
    else
      unsetenv("ZYKTIMEOUT");
    // Start-up arms the alarm, so the environment has to be settled before this call.
    zykini_();
    body();
  });
}

TEST(Signals, AnInterruptToTheParentEndsTheRunWithError3) {
  const ChildResult r = run_in_child([] {
    zykini_();
    kill(getpid(), SIGINT);
    wait_for_the_end();
  });
  EXPECT_TRUE(r.exited);
  // An exit status keeps eight bits, so exit(-1) reads as 255.
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find(" \n*** ZYK:Signal 2 caught by signal handler \n This is the parent.\n Calling zyk__eexit\n"),
            std::string::npos)
      << r.out;
  // IPRERR 1: the box and the banner, no explanation lines (error 3 has
  // none), then at most the system error text of the parent's errno.
  const std::string head = box("SYSTEM  ") + kBanner + "\n";
  // Searching from position 0 makes this a prefix test. It must stop the test on failure, since
  // substr throws when err is shorter than head.
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  const std::string rest = r.err.substr(head.size());
  EXPECT_TRUE(rest.empty() || rest.rfind("\nSystem Error Condition = ", 0) == 0) << rest;
}

TEST(Signals, AbortWaitsForTheOrderlyReport) {
  const ChildResult r = run_in_child([] {
    zykini_();
    std::abort();
  });
  EXPECT_TRUE(r.exited) << "ended by the catcher, not by the signal";
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("*** ZYK:Signal 6 caught by signal handler \n This is the parent.\n"), std::string::npos);
  EXPECT_EQ(r.err.rfind(box("SYSTEM  "), 0), 0u);
}

TEST(Signals, ASignalToAWorkerEndsTheProcessAtOnce) {
  const ChildResult r = run_in_child([] {
    zykini_();
    // pthread_kill picks one thread, where kill addresses the whole process. The start must have
    // made worker 1, so it needs more than one CPU thread.
    pthread_kill(cpu_threads[1], SIGUSR1);
    wait_for_the_end();
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("*** ZYK:Signal 10 caught by signal handler \n This is CPU thread 1\n Calling exit(-1)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("FATAL ERROR"), std::string::npos) << "no error report from a worker";
}

TEST(Signals, AChildWithoutItsOwnStartGetsTheDefaultAction) {
#if defined(__SANITIZE_THREAD__)
  // In a child forked from a process with threads, ThreadSanitizer's own
  // signal handling never delivers a signal re-raised with the default
  // action, so the child would live: nothing of the library to check here.
  GTEST_SKIP() << "a forked child of a threaded process loses default signal actions under ThreadSanitizer";
#endif
  // The start comes before the fork here. fork copies only the calling thread, so the library's
  // other threads do not exist in the child.
  start();
  const ChildResult r = run_in_child([] {
    raise(SIGUSR1);
    wait_for_the_end();
  });
  EXPECT_FALSE(r.exited) << "killed by the signal: the parent's watcher does not act for it";
  // Gives a signal wrongly passed on to the parent time to show before the state is read.
  usleep(100000);
  EXPECT_EQ(startup_state(), 5) << "the parent's run goes on";
  zykend_();
}

TEST(Timeout, ARunThatTakesTooLongIsStopped) {
  const ChildResult r = run_with_timeout("1", wait_for_the_end);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\n ************************************\n * ZYKTIMEOUT defined               *\n"
                       " * Started alarm for      1 seconds *\n ************************************\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find(box("TIMEOUT ") + kBanner), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" Timeout: Elapsed time exceeded ZYKTIMEOUT=         1 Seconds"), std::string::npos);
}

TEST(Timeout, TheEndOfTheRunCancelsTheAlarm) {
  const ChildResult r = run_with_timeout("30", zykend_);
  EXPECT_EQ(r.status, kReturned);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n\n Timeout alarm ended with (29|30) seconds remaining.\n\n$")))
      << r.out;
}

TEST(Timeout, NoneOrZeroArmsNothing) {
  struct Case {
    const char* value;
    bool says_no_alarm;
  };
  // An unset variable is silent; zero, a word and a negative number are each reported as no
  // timeout.
  for (const Case& c : {Case{nullptr, false}, Case{"0", true}, Case{"soon", true}, Case{"-5", true}}) {
    const ChildResult r = run_with_timeout(c.value, zykend_);
    // Streaming a null char pointer is undefined, so the unset case gets a printable label.
    const char* what = c.value ? c.value : "unset";
    EXPECT_EQ(r.status, kReturned) << what;
    EXPECT_EQ(r.out.find("ZYKTIMEOUT defined"), std::string::npos) << what;
    EXPECT_EQ(r.out.find("Timeout alarm ended"), std::string::npos) << what;
    EXPECT_EQ(r.out.find("zyk__sig_start called with no timeout specified.\nNo alarm set.\n") != std::string::npos,
              c.says_no_alarm)
        << what;
  }
}

TEST(SystemError, TextOfTheCurrentErrno) {
  const std::string advice =
      "zyk__perror: Recommended action:\n   This error may occur when old semaphores are not\n"
      "   removed due to jobs terminating abnormally, or\n   the disk file system is full.\n"
      "   To list the semaphores, enter the command\n   >ipcs\n   To remove a semaphore, enter\n"
      "   >ipcrm -s semaphore_ID\n   where semaphore_ID is the ID value.\n";
  struct Case {
    int err;
    std::string text;
  };
  const Case cases[] = {{0, ""},
                        {ENOTTY, ""},
                        {EACCES, "\nSystem Error Condition = 13, Permission denied\n"},
                        {ENOSPC, "\nSystem Error Condition = 28, No space left on device\n" + advice}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // Set after the capture starts, because the capture's own file calls can change errno.
    errno = c.err;
    zyk__perror_();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text) << "errno " << c.err;
  }
}

}  // namespace
}  // namespace zyk::test
