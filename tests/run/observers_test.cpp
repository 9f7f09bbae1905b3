// The observer tables of the lower layers: what a program gets when nothing
// registered the layers above (a program that drives lower routines without
// the start of a run), and what the registration of the start-up changes.
// Every case registers only in a forked child, so that each child starts
// from the tables as the program was loaded.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "exec/observers/io_entries.hpp"
#include "exec/observers/run_show.hpp"
#include "run/startup.hpp"
#include "tests/exec/child.hpp"
#include "zykdef.hpp"

using namespace zyk;
using zyk::test::run_in_child;

namespace {

// A fatal exit (IPRERR 0) from the tables of a started library, with or
// without the observers registered first.
zyk::test::ChildResult fatal_exit(bool registered) {
  return run_in_child([registered] {
    const int64_t mode = 0;
    zyk__inicom_(&mode);
    if (registered) install_observers();
    set_startup_state(5);
    ipar(P::IPRERR) = 0;
    ipar(P::MAXMD) = 1048576;
    ipar(P::NERROR) = err::NOWORK;
    errno = 0;
    zyk__eexit_();
  });
}

TEST(Observers, FatalExitEndsTheRunThroughTheRegisteredEnd) {
  const auto registered = fatal_exit(true);
  EXPECT_TRUE(registered.exited);
  EXPECT_EQ(registered.status, 255);
  // The orderly end of the run prints its date line.
  EXPECT_NE(registered.out.find(" Date = "), std::string::npos) << registered.out;

  // Without the run layer registered the exit still ends the process with
  // the failure status, at once.
  const auto bare = fatal_exit(false);
  EXPECT_TRUE(bare.exited);
  EXPECT_EQ(bare.status, 255);
  EXPECT_EQ(bare.out.find(" Date = "), std::string::npos) << bare.out;
  EXPECT_NE(bare.err.find(" ZYK__EEXIT: Calling        ZYK__ZYKEND\n"), std::string::npos);
}

TEST(Observers, WithoutTheGpuLayerTheTableAnswersAsWithoutGpus) {
  const auto r = run_in_child([] {
    void* p = &p;
    int64_t failed = 0;
    gpu_entries.cudaHostAlloc(&p, 4096, 1, 0, &failed);
    GpuMemoryView view{};
    std::printf("failed %lld null %d index %lld view %d\n", static_cast<long long>(failed), p == nullptr,
                static_cast<long long>(gpu_entries.nvml_index(0)), gpu_entries.gpu_memory_view(0, &view));
  });
  EXPECT_EQ(r.status, zyk::test::kReturned);
  EXPECT_EQ(r.out,
            "zyk__cudaHostAlloc: Pinned host memory of 4096 bytes is not available: the library has no GPU "
            "software.\nfailed 1 null 1 index -1 view 0\n");
}

TEST(Observers, WithoutTheIoLayerNoPageFileOpens) {
  const auto r = run_in_child([] {
    int fd = 7;
    const int64_t unit = io_entries.page_file_open(512, &fd);
    std::printf("unit %lld fd %d\n", static_cast<long long>(unit), fd);
  });
  EXPECT_EQ(r.out, "unit 0 fd -1\n");
}

// The SHOW reports the layers below run/ ask for (the placement after a file
// opens or a solve, the memory after a profile dump) print what the card
// SHOW prints once the run layer registered; before that, nothing.
TEST(Observers, TheShowReportsOfTheLowerLayersAreTheCardsOnceRegistered) {
  auto show = [](bool registered, bool by_card) {
    return run_in_child([registered, by_card] {
      const int64_t mode = 0;
      zyk__inicom_(&mode);
      if (registered) install_observers();
      set_startup_state(5);
      if (by_card)
        zykcst_("SHOW", "FILES", 4, 5);
      else
        run_show.show("FILES", 5);
      std::fflush(stdout);
    });
  };
  const auto card = show(true, true), table = show(true, false), bare = show(false, false);
  EXPECT_EQ(table.status, zyk::test::kReturned);
  EXPECT_FALSE(card.out.empty());
  EXPECT_EQ(table.out, card.out);
  EXPECT_EQ(bare.out, "");
}

TEST(Observers, TheLoaderCheckSeesTheGpuLayerOfTheStart) {
  // zyk__zykcso_ registers the layers before its first call through a table:
  // the GPU software check answers from the GPU layer.
  const auto r = run_in_child([] {
    int64_t listing = 16;
    zyk__zykcso_(&listing, nullptr);
  });
#if ZYK_HAVE_CUDA
  EXPECT_EQ(r.out.rfind("\n Linked with GPU software\n", 0), 0u) << r.out;
#else
  EXPECT_EQ(r.out.rfind("\n Not linked with GPU software\n", 0), 0u) << r.out;
#endif
}

}  // namespace
