// Library state copied when a test starts and put back when it ends, so
// that the cases of a test program run in one process each begin from what
// the process began with, whatever an earlier case left behind.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "zykdef.hpp"

namespace zyk_test {

// A copy of OBJ (a block, a table or any copyable object), put back when the
// Saved goes out of scope.
template <class T>
class Saved {
 public:
  explicit Saved(T& obj) : obj_(obj), copy_(std::make_unique<Box>()) { put(copy_->value, obj_); }
  ~Saved() { put(obj_, copy_->value); }
  Saved(const Saved&) = delete;
  Saved& operator=(const Saved&) = delete;

 private:
  struct Box {
    T value;
  };
  static void put(T& to, const T& from) {
    if constexpr (std::is_trivially_copyable_v<T>)
      std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(T));
    else
      to = from;
  }
  T& obj_;
  std::unique_ptr<Box> copy_;
};

// Every shared state block of the library.
struct SavedBlocks {
  Saved<decltype(zyki8_)> i8{zyki8_};
  Saved<decltype(zykr8_)> r8{zykr8_};
  Saved<decltype(zykchr_)> chr{zykchr_};
  Saved<decltype(zykdch_)> dch{zykdch_};
  Saved<decltype(zykdat_)> dat{zykdat_};
  Saved<decltype(zykdr8_)> dr8{zykdr8_};
  Saved<decltype(zykmem_)> mem{zykmem_};
  Saved<decltype(zykargs_)> args{zykargs_};
  Saved<decltype(zykpoll_)> poll{zykpoll_};
  Saved<decltype(zykfil_)> fil{zykfil_};
  Saved<decltype(zykfr8_)> fr8{zykfr8_};
  Saved<decltype(zykfch_)> fch{zykfch_};
  Saved<decltype(zyktst_)> tst{zyktst_};
  Saved<decltype(tstchr_)> tstchr{tstchr_};
};

// The processors the calling thread may run on, put back at the end of scope.
class SavedAffinity {
 public:
  SavedAffinity() {
    CPU_ZERO(&set_);
    sched_getaffinity(0, sizeof set_, &set_);
  }
  ~SavedAffinity() { sched_setaffinity(0, sizeof set_, &set_); }
  SavedAffinity(const SavedAffinity&) = delete;
  SavedAffinity& operator=(const SavedAffinity&) = delete;

 private:
  cpu_set_t set_;
};

// Standard input as it was, put back at the end of scope after a test
// redirected it (freopen) to a file of its own.
class SavedStdin {
 public:
  SavedStdin() : fd_(dup(0)) {}
  ~SavedStdin() {
    if (fd_ < 0) return;
    __fpurge(stdin);  // what was read ahead from the redirected file
    dup2(fd_, 0);
    close(fd_);
    std::clearerr(stdin);
  }
  SavedStdin(const SavedStdin&) = delete;
  SavedStdin& operator=(const SavedStdin&) = delete;

 private:
  int fd_;
};

extern "C" char** environ;

// The environment variables as they were, put back at the end of scope:
// variables set since are removed, changed ones get their value again.
class SavedEnvironment {
 public:
  SavedEnvironment() : saved_(current()) {}
  ~SavedEnvironment() {
    for (const auto& [name, value] : current())
      if (saved_.count(name) == 0) unsetenv(name.c_str());
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  static std::map<std::string, std::string> current() {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq != nullptr) vars.emplace(std::string(*e, size_t(eq - *e)), std::string(eq + 1));
    }
    return vars;
  }
  std::map<std::string, std::string> saved_;
};

// A test that finds the shared blocks as the process began and leaves them so.
class FreshBlocks : public testing::Test {
 private:
  SavedBlocks blocks_;
};

}  // namespace zyk_test
