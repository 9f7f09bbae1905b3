// The block factorization xxDAF and the solve xxDS end to end on 1-3
// emulated GPUs of 4 MiB against the same run without GPUs: a matrix of
// the registered block routines in memory and on disk, the three in-block
// layouts (IJSTEP 1, NEQBIO, tiles of NEQBLK), diagonal blocks large enough
// for the GPU route of the diagonal block factor to take several panels,
// and a short last block. The solutions equal those without GPUs within
// rounding and solve the matrix; the GPU kernels are seen in the worker
// threads' call counts. Each case runs the library in a child process, on
// the emulator's deferred schedule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/factor/block_factor_fixture.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::bfactest {
TestMatrix g_matrix;
}  // namespace zyk::bfactest

namespace {

using namespace zyk;
using bfactest::cplx;
using bfactest::g_matrix;
using gpu_run::has;
using ll = long long;

// Blocks of 705: several GPU panels on 4 MiB, a short last block of 595,
// and tiles of 235 (the block shared among the three tasks) that divide it.
constexpr int64_t kN = 1300, kBlock = 705, kTile = 64, kNv = 2;

using InitFn = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
using DafFn = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*, int64_t*,
                       int64_t*, const int64_t*, int64_t*, const int64_t*);
using DsFn = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);

struct Type {
  const char* name;
  int id;  // filetest member
  InitFn init;
  DafFn daf;
  DsFn ds;
  int64_t cubf;  // the type's GPU block factor
};
const Type kTypes[] = {
    {"rs", filetest::RS, rsdi_, rsdaf_, rsds_, rid::rscubf}, {"rn", filetest::RN, rndi_, rndaf_, rnds_, rid::rncubf},
    {"ch", filetest::CH, chdi_, chdaf_, chds_, rid::chcubf}, {"cs", filetest::CS, csdi_, csdaf_, csds_, rid::cscubf},
    {"cn", filetest::CN, cndi_, cndaf_, cnds_, rid::cncubf},
};

struct Layout {
  const char* name;
  int64_t step;
};
// A stride between 1 and NEQBIO asks for panels of NEQBLK columns.
const Layout kLayouts[] = {{"columns", 1}, {"rows", kBlock}, {"tiles", kTile}};

int64_t worker_calls(int64_t id) { return zykdat_[dat::CALLS_WORKER + id]; }
// Every GPU kernel of the factorization and the solve: the multiplies, the
// triangular kernels and the block factors.
int64_t gpu_kernel_calls() {
  int64_t s = 0;
  for (int64_t id = rid::rscums; id <= rid::cscuts; ++id) s += worker_calls(id);
  return s;
}

// The right-hand sides: entry i of vector v.
cplx rhs(const Type& t, int64_t i, int64_t v) {
  const bool cx = bfactest::is_complex(t.id);
  return {std::sin(double(3 * i + v + 1)), cx ? std::cos(double(5 * i + 2 * v)) : 0.0};
}

// The backward error (tests/oracle.hpp) of vector V, A the matrix of the
// block routines.
double backward_error(const Type& t, const std::vector<cplx>& x, int64_t v) {
  std::vector<cplx> xv(x.begin() + v * kN, x.begin() + (v + 1) * kN), b;
  for (int64_t i = 0; i < kN; ++i) b.push_back(rhs(t, i, v));
  const auto a = oracle::matrix<cplx>(kN, [](int64_t i, int64_t j) { return g_matrix(i + 1, j + 1); });
  return oracle::backward_error(a, xv, b);
}

// The NV solutions (vector after vector) of the matrix of type T in
// LAYOUT, in memory or on disk, factored by xxDAF and solved by xxDS on the
// GPUs MAXGPU names; empty when a call failed.
std::vector<cplx> factor_and_solve(const Type& t, const Layout& layout, bool memory) {
  ipar(P::MFMAT) = 2;
  ipar(P::NEQBIO) = kBlock;
  ipar(P::NEQBLK) = kTile;
  ipar(P::IJSTEP) = layout.step;
  ipar(P::INCORE) = memory ? 2 : 0;
  ipar(P::NERROR) = 0;
  int64_t lua[lua::WORDS] = {};
  const int64_t full = -1, n = kN;
  {
    // The file made as without GPUs: the blocking of GPUs keeps no tiles.
    const int64_t maxgpu = ipar(P::MAXGPU);
    ipar(P::MAXGPU) = 0;
    t.init(&full, &n, "GPUSOL", lua, 6);
    ipar(P::MAXGPU) = maxgpu;
  }
  ipar(P::INCORE) = 0;
  const int64_t step = lua[lua::IJSTEP];
  const bool tiles = layout.step == kTile;
  if (ipar(P::NERROR) != 0 || lua[lua::NEQBIO] != kBlock ||
      (tiles ? step == 1 || step == kBlock : step != layout.step)) {
    std::printf("#init nerror %lld NEQBIO %lld IJSTEP %lld\n", ll(ipar(P::NERROR)), ll(lua[lua::NEQBIO]), ll(step));
    if (ipar(P::NERROR) == 0) zykcm_(lua);
    return {};
  }
  int64_t none[lua::WORDS] = {}, nonex[lux::WORDS] = {}, nonex2[lux::WORDS] = {};
  const int64_t zero = 0;
  const double coef[2] = {0.0, 0.0};
  t.daf(none, coef, &zero, none, &zero, none, lua, nonex, nonex2, &zero);
  if (ipar(P::NERROR) != 0) {
    std::printf("#factor nerror %lld\n", ll(ipar(P::NERROR)));
    zykcm_(lua);
    return {};
  }
  const bool cx = bfactest::is_complex(t.id);
  const int64_t nt = cx ? 2 : 1, nv = kNv, w = cx ? 2 : 1;
  int64_t lub[lux::WORDS] = {}, lx[lux::WORDS] = {};
  ipar(P::INCORE) = memory ? 1 : 0;
  zykov_(&n, &nt, &nv, "GPUB", lub, 4);
  zykov_(&n, &nt, &nv, "GPUX", lx, 4);
  ipar(P::INCORE) = 0;
  for (int64_t v = 0; v < nv; ++v) {
    std::vector<double> b(size_t(w * n));
    for (int64_t i = 0; i < n; ++i) {
      b[size_t(w * i)] = rhs(t, i, v).real();
      if (cx) b[size_t(w * i + 1)] = rhs(t, i, v).imag();
    }
    solvetest::put_words(lub[lux::UNIT], v * lub[lux::LENREC] + 1, b.data(), w * n);
  }
  const int64_t iopt = 0;
  t.ds(lua, lub, lx, &nv, &iopt);
  std::vector<cplx> x;
  if (ipar(P::NERROR) != 0) {
    std::printf("#solve nerror %lld\n", ll(ipar(P::NERROR)));
  } else {
    for (int64_t v = 0; v < nv; ++v) {
      std::vector<double> got(size_t(w * n));
      solvetest::get_words(lx[lux::UNIT], v * lx[lux::LENREC] + 1, got.data(), w * n);
      for (int64_t i = 0; i < n; ++i) x.push_back({got[size_t(w * i)], cx ? got[size_t(w * i + 1)] : 0.0});
    }
  }
  zykcv_(lub);
  zykcv_(lx);
  zykcm_(lua);
  return x;
}

struct Run {
  int type, ngpu;
};
std::string run_name(const testing::TestParamInfo<Run>& i) {
  return std::string(kTypes[i.param.type].name) + "_" + std::to_string(i.param.ngpu) + "gpu";
}

class GpuFactorSolve : public testing::TestWithParam<Run> {};

// Every layout in memory and on disk: the solution with NGPU GPUs equals the
// one without (1e-12 relative) and solves the matrix; the GPU kernels and
// the GPU block factor ran, except for tiles, which stay on the CPU.
TEST_P(GpuFactorSolve, SolutionsEqualThoseWithoutGpus) {
  const Type& t = kTypes[GetParam().type];
  const int ngpu = GetParam().ngpu;
  char tmpl[] = "/tmp/zykgpusolXXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const auto r = gpu_run::run(
      {{"ZYKEMU_DEVICES", std::to_string(ngpu)}, {"ZYKEMU_DEVICE", "mem=4M"}, {"ZYKDISK", dir.string()}}, [&] {
        gpu_run::watchdog(250);
        g_matrix = bfactest::TestMatrix{t.id, false, 0, 2.0 * double(kN)};
        bfactest::register_block_routines();
        zyktst_[tst::SOURCE] = 0;
        ipar(P::MDATAU) = 2;
        ipar(P::LOWASM) = 1;
        ipar(P::IREST) = 0;
        ipar(P::MAXCPU) = 3;
        ipar(P::ICHUNK) = 64;
        ipar(P::NEQDIA) = 64;
        ipar(P::ITRCHK) = 64;  // the GPU solve's strips of complex blocks within 4 MiB
        ipar(P::LOGTIM) = 2;  // calls counted
        ipar(P::IERROR) = 1;
        ipar(P::IPRF) = ipar(P::IPRS) = ipar(P::IPRA) = ipar(P::IPRI) = 0;
        for (const Layout& layout : kLayouts)
          for (bool memory : {true, false}) {
            ipar(P::MAXGPU) = 0;
            const std::vector<cplx> cpu = factor_and_solve(t, layout, memory);
            ipar(P::MAXGPU) = ngpu;
            const int64_t kernels = gpu_kernel_calls(), factors = worker_calls(t.cubf);
            const std::vector<cplx> gpu = factor_and_solve(t, layout, memory);
            if (cpu.empty() || gpu.empty()) continue;
            double diff = 0, scale = 1e-300, res = 0;
            for (size_t i = 0; i < cpu.size(); ++i) {
              diff = std::max(diff, std::abs(gpu[i] - cpu[i]));
              scale = std::max(scale, std::abs(cpu[i]));
            }
            for (int64_t v = 0; v < kNv; ++v) res = std::max(res, backward_error(t, gpu, v));
            const double rel = diff / scale;
            std::printf("#%s %s same %s backward_error %s kernels %s block factors %s maxgpu %lld\n", layout.name,
                        memory ? "memory" : "disk", rel <= 1e-12 ? "ok" : std::to_string(rel).c_str(),
                        res <= oracle::kBound ? "ok" : std::to_string(res).c_str(),
                        gpu_kernel_calls() > kernels ? "yes" : "no", worker_calls(t.cubf) > factors ? "yes" : "no",
                        ll(ipar(P::MAXGPU)));
          }
        ipar(P::MAXGPU) = ngpu;  // the end of the run stops the GPU threads it names
      });
  std::filesystem::remove_all(dir);
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  const std::string tail = " maxgpu " + std::to_string(ngpu) + "\n";
  for (const Layout& layout : kLayouts)
    for (const char* storage : {"memory", "disk"}) {
      const bool tiles = layout.step == kTile;
      const std::string want = std::string("#") + layout.name + " " + storage +
                               " same ok backward_error ok kernels " + (tiles ? "no block factors no" : "yes block factors yes") +
                               tail;
      EXPECT_TRUE(has(r.out, want)) << want << r.out;
    }
}

std::vector<Run> runs() {
  std::vector<Run> v;
  for (int type = 0; type < 5; ++type)
    for (int ngpu = 1; ngpu <= 3; ++ngpu) v.push_back({type, ngpu});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Types, GpuFactorSolve, testing::ValuesIn(runs()), run_name);

}  // namespace
