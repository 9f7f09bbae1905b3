// Block-size selection: one table over the storage formats and paths (GPU
// chunks, NUMA placement, profile storage, the record-length search), worked
// by hand; the traces byte for byte; the retry with the trace after a failed
// pass; the shape of the scans for large orders.
#include "files/block_size.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "files/sizing.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/reports/report_capture.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

constexpr int64_t kUntouched = -7;

struct Setting {
  int k;
  int64_t value;
};

// The parameters the selection reads. A is the largest region the pool can
// give, without a pool made as one mapped as required gives it: MAXMD -
// MDUSED less the two alignment units (MALIGN 1, no padding) that every
// region request keeps. The cases below that work with A take it as MAXMD
// where two words change nothing.
void use(std::initializer_list<Setting> changes) {
  for (const Setting& s :
       {Setting{P::NUMAFL, 0}, {P::MFMAT, 1},      {P::NEQBLK, 0},    {P::NEQBIO, 0},
        {P::NEQBLO, 40},       {P::NEQBHI, 800},   {P::NEQBD, 0},     {P::NEQBV, 0},
        {P::LSECTR, 512},      {P::NUMIOQ, 1},     {P::NUMSTP, 1},    {P::INCORE, 0},
        {P::LPAGE, 4096},      {P::NUMNOD, 1},     {P::MAXCPU, 4},    {P::MAXGPU, 0},
        {P::ICHUNK, 192},      {P::NUMSM, 0},      {P::IWARP, 0},     {P::MEMGPU, 0},
        {P::MINDSK, 0},        {P::INSIDE, 0},     {P::IJSTEP, 1},    {P::NOOPEN, 1},
        {P::MAXMD, 10000000},  {P::MDUSED, 0},     {P::IPRI, 0},      {P::IALGOR, 0},
        {P::LBUFSI, 8192},     {P::LBUFSR, 16384}, {P::MAXLMD, 4096}, {P::LUOK, 0},
        {P::MDWHEN, 1},        {P::MALIGN, 1},     {P::MDPADD, 0}})
    ipar(s.k) = s.value;
  for (const Setting& s : changes) ipar(s.k) = s.value;
}

struct Selected {
  int64_t lenrlu = kUntouched, lround = kUntouched;
  std::string printed;
};

Selected select(std::initializer_list<Setting> params, int64_t n, int64_t idtype = 1,
                int64_t istype = 1, int64_t iavgbw = 500) {
  test::CapturedPrintUnit pr;
  use(params);
  Selected s;
  const int64_t nrhs = 0, iopt = 1;
  zyk__zykblk_(&n, &iavgbw, &nrhs, &idtype, &istype, &iopt, &s.lenrlu, &s.lround);
  s.printed = pr.text();
  return s;
}

struct Request {
  int64_t n, idtype = 1, istype = 1, iavgbw = 0;
};

struct BlockCase {
  const char* what;
  std::initializer_list<Setting> params;
  Request rq;
  int64_t neqblk, neqbio, lenrlu, lround;
  std::initializer_list<Setting> after;  // further parameters on return
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.what; }

// clang-format off
const BlockCase kCases[] = {
    // Profile storage without NUMA placement: kernel blocks, no I/O blocks.
    {"profile, real: blocks of 4", {}, {1000, 1, 1}, 4, 0, kUntouched, 512, {{P::NEQBHI, 800}}},
    {"profile, complex: blocks of 2", {}, {1000, 2, 3}, 2, 0, kUntouched, 512, {}},
    {"profile: blocks capped at N", {}, {3, 1, 1}, 3, 0, kUntouched, 512, {}},
    {"profile: a given NEQBIO is dropped", {{P::NEQBIO, 64}}, {1000, 1, 1}, 4, 0, kUntouched, 512,
     {}},
    {"profile INSIDE, real: 10 becomes 8", {{P::INSIDE, 1}, {P::NEQBLK, 10}, {P::IJSTEP, 10}},
     {1000, 1, 1}, 8, 0, kUntouched, 512, {{P::IJSTEP, 1}, {P::NEQBHI, 800}}},
    {"profile INSIDE, complex: 1", {{P::INSIDE, 1}, {P::NEQBLK, 10}, {P::IJSTEP, 10}}, {1000, 2, 1},
     1, 0, kUntouched, 512, {{P::IJSTEP, 1}}},
    {"profile INSIDE, real 4 stays", {{P::INSIDE, 1}, {P::IJSTEP, 4}}, {1000, 1, 1}, 4, 0,
     kUntouched, 512, {{P::IJSTEP, 1}}},
    {"profile INSIDE < 0 keeps IJSTEP", {{P::INSIDE, -1}, {P::NEQBLK, 10}, {P::IJSTEP, 10}},
     {1000, 1, 1}, 10, 0, kUntouched, 512, {{P::IJSTEP, 10}}},
    // Profile blocks the caller does not give come from the average
    // bandwidth, for real and complex data alike: from 64 on a 32nd of it in
    // multiples of 4, from 8 to 32, below 32 blocks of 8 for the library's
    // kernels (INSIDE > 0), else 4; with NUMA placement as well, never the
    // equal task shares; given blocks and GPU chunks keep the rules above.
    {"profile, band 401: blocks of 12", {{P::INSIDE, 1}, {P::IJSTEP, 10}}, {1000, 1, 1, 401}, 12, 0,
     kUntouched, 512, {{P::IJSTEP, 1}, {P::NEQBHI, 800}}},
    {"profile, band 101: at least 8", {}, {1000, 1, 1, 101}, 8, 0, kUntouched, 512, {}},
    {"profile, band 5000: at most 32", {{P::INSIDE, -1}}, {10000, 1, 1, 5000}, 32, 0, kUntouched, 512,
     {}},
    {"profile, band 63: the guess of 4", {}, {1000, 1, 1, 63}, 4, 0, kUntouched, 512, {}},
    {"profile, band 32: the guess of 4", {}, {1000, 1, 1, 32}, 4, 0, kUntouched, 512, {}},
    {"profile INSIDE, band 31: blocks of 8", {{P::INSIDE, 1}}, {1000, 1, 1, 31}, 8, 0, kUntouched, 512,
     {}},
    {"profile INSIDE, band 2, NUMA: blocks of 8", {{P::NUMAFL, 1}, {P::INSIDE, 1}}, {1000, 1, 1, 2}, 8, 0,
     kUntouched, 512, {{P::NEQBD, 0}}},
    {"profile INSIDE, band 2, 5 equations: 4", {{P::INSIDE, 1}}, {5, 1, 1, 2}, 4, 0, kUntouched, 512, {}},
    {"profile INSIDE < 0, band 31: the guess of 4", {{P::INSIDE, -1}}, {1000, 1, 1, 31}, 4, 0,
     kUntouched, 512, {}},
    {"profile, band 401, NEQBLK given", {{P::INSIDE, 1}, {P::NEQBLK, 32}}, {1000, 1, 1, 401}, 32, 0,
     kUntouched, 512, {}},
    {"profile, band 401, complex: blocks of 12", {}, {1000, 2, 3, 401}, 12, 0, kUntouched, 512, {}},
    {"profile, band 50, complex: blocks of 4", {}, {1000, 2, 1, 50}, 4, 0, kUntouched, 512, {}},
    {"profile INSIDE, band 401, complex: 1", {{P::INSIDE, 1}}, {1000, 2, 1, 401}, 1, 0, kUntouched,
     512, {{P::IJSTEP, 1}}},
    {"profile, band 50, NUMA: 4, not the share", {{P::NUMAFL, 1}, {P::MAXCPU, 8}}, {1000, 1, 1, 50}, 4,
     0, kUntouched, 512, {{P::NEQBD, 0}}},
    {"profile, band 1001, NUMA, complex: 28, not the share", {{P::NUMAFL, 1}, {P::MAXCPU, 8}},
     {1000, 2, 1, 1001}, 28, 0, kUntouched, 512, {{P::NEQBD, 0}}},
    {"profile, band 401, NUMA: not the share", {{P::NUMAFL, 1}, {P::MAXCPU, 8}, {P::INSIDE, 1}},
     {1000, 1, 1, 401}, 12, 0, kUntouched, 512, {{P::NEQBD, 0}}},
    {"profile, band 401, GPU chunks", {{P::MAXGPU, 1}}, {1000, 1, 1, 401}, 4, 0, kUntouched, 512,
     {{P::ICHUNK, 192}}},
    // The rounding unit.
    {"files in memory round to one value", {{P::INCORE, 1}}, {1000, 2, 1}, 2, 0, kUntouched, 2, {}},
    {"LSECTR 0 is raised to 1", {{P::LSECTR, 0}, {P::NUMIOQ, 2}, {P::NUMSTP, 3}}, {1000, 1, 1}, 4,
     0, kUntouched, 6, {{P::LSECTR, 1}}},
    // NUMA placement: pages of 512 words on each node. Fewer than 80
    // equations on 4 tasks make one block of all of them; 50^2 words.
    {"NUMA, one node", {{P::NUMAFL, 1}}, {50, 1, 1}, 50, 50, 2560, 512, {{P::NEQBD, 50}}},
    {"NUMA, two nodes", {{P::NUMAFL, 1}, {P::NUMNOD, 2}}, {50, 1, 1}, 50, 50, 3072, 1024, {}},
    {"NUMA, three nodes: a common multiple", {{P::NUMAFL, 1}, {P::NUMNOD, 3}}, {50, 1, 1}, 50, 50,
     3072, 1536, {}},
    {"NUMA, LSECTR 1: the divisor 1 is passed over", {{P::NUMAFL, 1}, {P::LSECTR, 1},
     {P::NUMNOD, 2}}, {50, 1, 1}, 50, 50, 3072, 1024, {}},
    {"NUMA, no nodes counted: one node", {{P::NUMAFL, 1}, {P::NUMNOD, 0}}, {50, 1, 1}, 50, 50, 2560,
     512, {}},
    // N 1000, real block, A = 10^7: s = max(1, 1, min(3, 5)) = 3,
    // ceil(333/8) = 42; 336^2 = 112896 rounded to 113152.
    {"NUMA, 8 tasks", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 8}}, {1000, 1, 1}, 42, 336,
     113152, 512, {{P::NEQBD, 42}}},
    // r = 1000/640 = 1: c = 25 tasks' shares of 40 in one segment.
    {"NUMA, 16 tasks", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 16}}, {1000, 1, 1}, 40, 1000,
     1000448, 512, {{P::NEQBD, 40}}},
    {"NUMA, NEQBIO given", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 8}, {P::NEQBIO, 256}},
     {1000, 1, 1}, 32, 256, 65536, 512, {{P::NEQBD, 32}}},
    // NEQBIO 2000 is lowered to N; NEQBD = ceil(125 / (125/40)).
    {"NUMA, NEQBIO above N", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 8}, {P::NEQBIO, 2000}},
     {1000, 1, 1}, 125, 1000, 1000448, 512, {{P::NEQBD, 42}}},
    {"NUMA, NEQBD given stays", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 8}, {P::NEQBD, 7}},
     {1000, 1, 1}, 42, 336, 113152, 512, {{P::NEQBD, 7}}},
    // Profile storage with NUMA placement: the equal shares of 42 above, then
    // the INSIDE kernels' blocks (multiples of 4 for real data, 1 for
    // complex), as without NUMA; a share the kernels cannot tile sent every
    // block pair to the slower ragged kernels.
    {"NUMA, profile INSIDE, real: 42 becomes 40", {{P::NUMAFL, 1}, {P::MAXCPU, 8}, {P::INSIDE, 1},
     {P::IJSTEP, 10}}, {1000, 1, 1}, 40, 336, 113152, 512, {{P::IJSTEP, 1}, {P::NEQBD, 42}}},
    {"NUMA, profile INSIDE, complex: 1", {{P::NUMAFL, 1}, {P::MAXCPU, 8}, {P::INSIDE, 1},
     {P::IJSTEP, 10}}, {1000, 2, 3}, 1, 336, 225792, 512, {{P::IJSTEP, 1}}},
    {"NUMA, profile INSIDE < 0 keeps the share", {{P::NUMAFL, 1}, {P::MAXCPU, 8}, {P::INSIDE, -1},
     {P::IJSTEP, 10}}, {1000, 1, 1}, 42, 336, 113152, 512, {{P::IJSTEP, 10}}},
    // A = 250000: the GPU path is left first, H = 188 holds no chunk of 192;
    // m1 = ceil(1000/223) = 5, seven blocks of at most 188: m2 = 6;
    // ceil(166/4) = 42; 168^2 = 28224 rounded to 28672.
    {"NUMA after the GPU path is abandoned", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXGPU, 1},
     {P::MAXMD, 250000}}, {1000, 1, 1}, 42, 168, 28672, 512, {{P::NEQBD, 42}, {P::ICHUNK, 192}}},
    // Block storage in a small pool holds seven blocks, not a slab: A =
    // 1.1·10^6, N 4000: m1 = ceil(4000/469) = 9, blocks of at most 396: m2 =
    // 11 (a slab of 4000 rows would allow 244 columns, m2 = 17, blocks of
    // 236); ceil(363/4) = 91; 364^2 = 132496 rounded to 132608;
    // NEQBD = ceil(91/2).
    {"NUMA, block storage in a small pool: seven blocks", {{P::NUMAFL, 1}, {P::MFMAT, 2},
     {P::MAXMD, 1100000}}, {4000, 1, 1}, 91, 364, 132608, 512, {{P::NEQBD, 46}}},
    // NEQBLO 0 and MAXCPU 0 count as 1: m1 = ceil(1000/800) = 2, s = 5.
    {"NUMA, zero divisors", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::NEQBLO, 0}, {P::MAXCPU, 0}},
     {1000, 1, 1}, 200, 200, 40448, 512, {{P::NEQBD, 1}}},
    // No memory at all: the bounds of m1 and t count as 1, s = N; those
    // blocks of 4 do not fit, and neither does any the search weighs.
    {"NUMA, no memory", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXMD, 0}}, {1000, 1, 1}, -1, -1,
     kUntouched, 512, {{P::NEQBD, 0}}},
    // The one block of 1000 of 16 tasks needs 7 records of 1000448 words:
    // the search finds 5 tasks of 40 in the 393216 words (the trace below);
    // NEQBD follows the block size found.
    {"NUMA, a block the memory cannot factor", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 16},
     {P::MAXMD, 393216}}, {1000, 1, 1}, 40, 200, 40448, 512, {{P::NEQBD, 40}}},
    // Slab storage: 8 segments of 195 leave too little for their 11 records.
    {"NUMA, a slab the memory cannot factor", {{P::NUMAFL, 1}, {P::MFMAT, 3}, {P::MAXCPU, 15},
     {P::MAXMD, 393216}}, {1500, 1, 2}, 40, 160, 25600, 512, {{P::NEQBD, 40}}},
    // A given NEQBIO is taken as it is, whatever the memory.
    {"NUMA, NEQBIO given in a small pool", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 16},
     {P::MAXMD, 393216}, {P::NEQBIO, 1000}}, {1000, 1, 1}, 63, 1000, 1000448, 512, {}},
    // A file held in library memory is factored in place, without records.
    {"NUMA, a file in memory", {{P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 16},
     {P::MAXMD, 393216}, {P::INCORE, 1}}, {1000, 1, 1}, 40, 1000, 1000448, 512, {}},
    // GPU chunks.
    {"GPU, NEQBIO given below ICHUNK", {{P::MAXGPU, 1}, {P::MFMAT, 2}, {P::NEQBIO, 100},
     {P::IJSTEP, 8}}, {1000, 1, 1}, 100, 100, 10240, 512, {{P::ICHUNK, 100}, {P::IJSTEP, 100}}},
    {"GPU, profile with NEQBIO given", {{P::MAXGPU, 1}, {P::NEQBIO, 100}}, {1000, 1, 1}, 4, 100,
     10240, 512, {{P::ICHUNK, 100}}},
    {"GPU, profile without NEQBIO", {{P::MAXGPU, 1}}, {1000, 1, 1}, 4, 0, kUntouched, 512,
     {{P::ICHUNK, 192}}},
    // ICHUNK = 32 * 6; U = 384, L = 192; both leave 152 unused: 384 stays.
    {"GPU, chunk search: the tie keeps the larger", {{P::MAXGPU, 1}, {P::MFMAT, 2}, {P::ICHUNK, 0},
     {P::IWARP, 32}, {P::NUMSM, 6}, {P::MAXMD, 1000000000}, {P::MEMGPU, 1000000000}}, {1000, 1, 1},
     192, 384, 147456, 512, {{P::ICHUNK, 192}}},
    // A = 7 * 2500^2 - 2: H = 2499, S = 2496 < N/4, so the longest last block
    // wins: 10000 mod 2112 = 1552 among 2496, 2304, ..., 1152.
    {"GPU, chunk search: the longest last block", {{P::MAXGPU, 1}, {P::MFMAT, 2},
     {P::MAXMD, 43750000}}, {10000, 1, 1}, 192, 2112, 4460544, 512, {}},
    // Search without NUMA: NEQBIO 256 given gives one record length.
    {"search, NEQBIO given", {{P::MFMAT, 2}, {P::MAXMD, 1000000}, {P::NEQBIO, 256}}, {1000, 1, 1},
     63, 252, 64000, 512, {}},
    {"search, NEQBIO and NEQBLK given", {{P::MFMAT, 2}, {P::MAXMD, 1000000}, {P::NEQBIO, 256},
     {P::NEQBLK, 50}}, {1000, 1, 1}, 50, 200, 40448, 512, {{P::NEQBHI, 800}}},
    {"search, NEQBIO 300 given", {{P::MFMAT, 2}, {P::MAXMD, 1000000}, {P::NEQBIO, 300}},
     {1000, 1, 1}, 75, 300, 90112, 512, {}},
    // MINDSK: 4 equal blocks of 250, rounded to 252 for 4 tasks of 63.
    {"search, MINDSK evens the blocks", {{P::MFMAT, 2}, {P::MAXMD, 1000000}, {P::NEQBIO, 300},
     {P::MINDSK, 1}}, {1000, 1, 1}, 63, 252, 64000, 512, {}},
    // NEQBLO above NEQBHI leaves no block size to try: NEQBLK = NEQBHI.
    {"search, MINDSK without a block size to try", {{P::MFMAT, 2}, {P::NEQBIO, 256}, {P::MINDSK, 1},
     {P::NEQBLO, 900}}, {1000, 1, 1}, 800, 800, 640000, 512, {}},
    // V = 128 gives 3 tasks of 40; 7 records of 14848 fit 200 000 words,
    // the 12 of slab storage (NUMSEG 9 + 3) do not.
    {"search, block records", {{P::MFMAT, 2}, {P::MAXMD, 200000}, {P::NEQBIO, 128}}, {1000, 1, 1},
     40, 120, 14848, 512, {}},
    {"search, slab records", {{P::MFMAT, 3}, {P::MAXMD, 200000}, {P::NEQBIO, 128}}, {1000, 1, 2},
     -1, -1, kUntouched, 512, {}},
    // NEQBLO 0 and 64 tasks: V = 22 leaves no equation per task; blocks of
    // one equation, 22 tasks.
    {"search, blocks of at least one equation", {{P::MFMAT, 2}, {P::MAXMD, 1000000},
     {P::NEQBIO, 2}, {P::NEQBLO, 0}, {P::MAXCPU, 64}}, {1000, 1, 1}, 1, 22, 512, 512, {}},
    // Without a given NEQBIO: K = 353 from N / sqrt(2); p = 1024 over
    // 1..122, then O = 512 around the best; V = 337 gives 4 tasks of 84.
    {"search, free", {{P::MFMAT, 2}, {P::MAXMD, 1000000}}, {1000, 1, 1}, 84, 336, 113152, 512, {}},
    // IAVGBW 200: K = 100, one scan of 20 lengths; V = 101 gives 2 tasks of 40.
    {"search, free within the bandwidth", {{P::MFMAT, 2}, {P::MAXMD, 1000000}}, {1000, 1, 1, 200},
     40, 80, 6656, 512, {}},
};
// clang-format on

class Blocking : public testing::TestWithParam<BlockCase> {};

TEST_P(Blocking, Chooses) {
  const BlockCase& c = GetParam();
  const Selected s = select(c.params, c.rq.n, c.rq.idtype, c.rq.istype, c.rq.iavgbw);
  EXPECT_EQ(ipar(P::NEQBLK), c.neqblk);
  EXPECT_EQ(ipar(P::NEQBIO), c.neqbio);
  EXPECT_EQ(s.lenrlu, c.lenrlu);
  EXPECT_EQ(s.lround, c.lround);
  for (const Setting& a : c.after) EXPECT_EQ(ipar(a.k), a.value) << "parameter " << a.k;
}

INSTANTIATE_TEST_SUITE_P(Cases, Blocking, testing::ValuesIn(kCases));

// ------------------------------------------------------------------ traces

struct TraceCase {
  const char* golden;
  std::initializer_list<Setting> params;
  int64_t n, idtype;
};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.golden; }

// clang-format off
const TraceCase kTraces[] = {
    {"blocking_search.txt", {{P::IPRI, 256}, {P::MFMAT, 2}, {P::MAXMD, 1200000},
     {P::MDUSED, 200000}, {P::NEQBIO, 256}},
     1000, 1},
    {"blocking_gpu.txt", {{P::IPRI, 256}, {P::MAXGPU, 1}, {P::MFMAT, 2}, {P::ICHUNK, 0},
     {P::IWARP, 32}, {P::NUMSM, 6}, {P::MAXMD, 1000000000}, {P::MEMGPU, 1000000000}}, 1000, 1},
    {"blocking_numa.txt", {{P::IPRI, 256}, {P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 8}}, 1000, 1},
    // The NUMA blocking first, then the search that replaces it.
    {"blocking_numa_fallback.txt", {{P::IPRI, 256}, {P::NUMAFL, 1}, {P::MFMAT, 2}, {P::MAXCPU, 16},
     {P::MAXMD, 393216}}, 1000, 1},
    {"blocking_profile.txt", {{P::IPRI, 256}, {P::LSECTR, 0}, {P::INSIDE, 1}, {P::NEQBLK, 10}},
     1000, 1},
    // Without the trace the failed first pass prints nothing; the second
    // pass prints it all and ends with the failure.
    {"blocking_failure.txt", {{P::MFMAT, 2}, {P::MAXMD, 400000}, {P::NEQBIO, 256}, {P::NEQBLK, 63}},
     1000, 1},
};
// clang-format on

class BlockingTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(BlockingTrace, ByteForByte) {
  const TraceCase& c = GetParam();
  EXPECT_EQ(select(c.params, c.n, c.idtype).printed, test::golden(c.golden));
}

INSTANTIATE_TEST_SUITE_P(Goldens, BlockingTrace, testing::ValuesIn(kTraces));

TEST(BlockingFailure, LeavesMinusOneAndTheParametersAsTheyWere) {
  const Selected s = select(
      {{P::MFMAT, 2}, {P::MAXMD, 400000}, {P::NEQBIO, 256}, {P::NEQBLK, 63}, {P::NEQBHI, 700}},
      1000);
  EXPECT_EQ(ipar(P::NEQBIO), -1);
  EXPECT_EQ(ipar(P::NEQBLK), -1);
  EXPECT_EQ(ipar(P::NEQBHI), 700);
  EXPECT_EQ(ipar(P::IPRI), 0);
  EXPECT_EQ(s.lenrlu, kUntouched);
  // One traced pass only.
  EXPECT_EQ(s.printed.find(" ZYKBLK starting"), s.printed.rfind(" ZYKBLK starting"));
}

// A quiet sizing trial learns of the failure from the result alone: no
// traced second pass, no failure lines.
TEST(BlockingFailure, AQuietSelectionPrintsNothing) {
  const sizing::QuietSelection quiet;
  const Selected s = select({{P::MFMAT, 2}, {P::MAXMD, 400000}, {P::NEQBIO, 256}, {P::NEQBLK, 63}}, 1000);
  EXPECT_EQ(ipar(P::NEQBIO), -1);
  EXPECT_EQ(ipar(P::NEQBLK), -1);
  EXPECT_EQ(s.printed, "");
}

// With the trace on from the start there is no second pass.
TEST(BlockingFailure, TracedFromTheStartFailsOnce) {
  const Selected s =
      select({{P::IPRI, 256}, {P::MFMAT, 2}, {P::MAXMD, 400000}, {P::NEQBIO, 256}}, 1000);
  EXPECT_EQ(ipar(P::NEQBLK), -1);
  EXPECT_EQ(s.printed.find(" ZYKBLK starting"), s.printed.rfind(" ZYKBLK starting"));
  EXPECT_NE(s.printed.find(" ZYK could not select the block size\n"), std::string::npos);
}

// The slab host bound: (sqrt(16A + N^2) - N) / 8 = (28284 - 10000) / 8.
TEST(BlockingGpu, SlabHostBound) {
  const Selected s =
      select({{P::IPRI, 256}, {P::MAXGPU, 1}, {P::MFMAT, 3}, {P::MAXMD, 43750000}}, 10000, 1, 2);
  EXPECT_NE(s.printed.find(" Host Memory max..........=        2285\n"), std::string::npos);
  EXPECT_NE(s.printed.find(" Selected & Rounded max...=        2112\n"), std::string::npos);
  EXPECT_EQ(ipar(P::NEQBIO), 2112);
}

// A is the largest region the memory pool can still give, in a sizing run
// (NOOPEN) as when a file is made: the search weighs the given NEQBIO
// against it. (A sizing trial that weighed MAXMD - MDUSED instead accepted
// orders whose file the pool then refused.)
TEST(BlockingPool, WeighsTheLargestRegionLeft) {
  test::make_pool({.maxmd = 2000000});
  for (const int64_t noopen : {0, 1}) {
    SCOPED_TRACE(noopen != 0 ? "sizing run" : "file made");
    test::CapturedPrintUnit pr;
    const std::initializer_list<Setting> params = {{P::NOOPEN, noopen}, {P::MAXMD, 2000000},
                                                   {P::MDWHEN, 0},      {P::MFMAT, 2},
                                                   {P::NEQBIO, 256},    {P::IPRI, 256},
                                                   {P::LUPR, 17}};
    const int64_t n = 1000, iavgbw = 0, nrhs = 0, real = 1, sym = 1, iopt = 1;
    int64_t lenrlu = 0, lround = 0;

    use(params);
    const test::Region blocker = test::get_region(zyk__maxreg_() - 1000000, "blocker");
    const int64_t left = zyk__maxreg_();
    ASSERT_GT(left, 481368);  // 33368 + 7 * 64000: the candidate 252 fits
    zyk__zykblk_(&n, &iavgbw, &nrhs, &real, &sym, &iopt, &lenrlu, &lround);
    EXPECT_EQ(ipar(P::NEQBIO), 252);
    EXPECT_NE(pr.text().find("    MDLEFT =" + std::string(12 - std::to_string(left).size(), ' ') +
                             std::to_string(left) + "\n"),
              std::string::npos)
        << pr.text();

    const test::Region more = test::get_region(zyk__maxreg_() - 400000, "more");
    use(params);
    zyk__zykblk_(&n, &iavgbw, &nrhs, &real, &sym, &iopt, &lenrlu, &lround);
    EXPECT_EQ(ipar(P::NEQBIO), -1);
    zyk__retreg(more.md1, more.md2);
    zyk__retreg(blocker.md1, blocker.md2);
  }
}

// --------------------------------------------------------- scans at scale

struct ScanCase {
  int64_t n, avail;
};
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << "N " << c.n << ", " << c.avail << " words";
}

class BlockScans : public testing::TestWithParam<ScanCase> {};

// For orders up to 10^6 the first scan weighs fewer than 200 record lengths,
// each further scan refines with the step max(O, 0.1 p) around the best one
// (about 20 lengths), the last step is the rounding unit, and what is chosen
// fits the memory.
TEST_P(BlockScans, StayShortAndFit) {
  const ScanCase& c = GetParam();
  test::CapturedPrintUnit pr;
  use({{P::MFMAT, 2}, {P::MAXMD, c.avail}});
  const blocking::Pass pass{{c.n, 0, 0, 1, 1, 1}, c.avail, 0, 512};
  std::vector<blocking::ScanRecord> scans;
  const blocking::Choice got = blocking::search_record_length(pass, blocking::Trace(false), &scans);
  ASSERT_FALSE(scans.empty());
  EXPECT_LT(scans[0].weighed, 200);
  EXPECT_LE(scans[0].hi - scans[0].lo + 1, 200);
  for (size_t k = 1; k < scans.size(); ++k) {
    EXPECT_EQ(scans[k].step, std::max<int64_t>(512, int64_t(0.1 * double(scans[k - 1].step))));
    EXPECT_LE(scans[k].hi - scans[k].lo + 1, 22) << "scan " << k;
  }
  EXPECT_EQ(scans.back().step, 512);
  ASSERT_GE(got.neqbio, 1);
  EXPECT_EQ(got.lenrlu % 512, 0);
  EXPECT_GE(got.lenrlu, got.neqbio * got.neqbio);
  ipar(P::NEQBIO) = got.neqbio;
  ipar(P::NEQBLK) = got.neqblk;
  const int64_t numseg = (c.n + got.neqbio - 1) / got.neqbio, one = 1;
  EXPECT_LT(zyk__matest_(&c.n, &numseg, &one, &one, &one) + 7 * got.lenrlu, c.avail);
}

INSTANTIATE_TEST_SUITE_P(Orders, BlockScans,
                         testing::Values(ScanCase{1000, 1000000}, ScanCase{10000, 100000000},
                                         ScanCase{100000, 1000000000}, ScanCase{1000000, 20000000},
                                         ScanCase{1000000, 100000000000}));

// A coarse scan in which nothing fits: the next scan looks from the rounding
// unit up to the first coarse length with the finer step; nothing fits there
// either, and the search fails.
TEST(BlockScansNothingFits, SearchBelowTheFirstCoarseLength) {
  test::CapturedPrintUnit pr;
  const int64_t n = 1000000, avail = 8100000;
  use({{P::MFMAT, 2}, {P::MAXMD, avail}});
  const blocking::Pass pass{{n, 0, 0, 1, 1, 1}, avail, 0, 512};
  std::vector<blocking::ScanRecord> scans;
  const blocking::Choice got = blocking::search_record_length(pass, blocking::Trace(false), &scans);
  EXPECT_EQ(got.neqbio, -1);
  ASSERT_GE(scans.size(), 2u);
  EXPECT_GT(scans[0].step, 512);
  for (size_t k = 1; k < scans.size(); ++k) {
    const auto& prev = scans[k - 1];
    EXPECT_EQ(scans[k].step, std::max<int64_t>(512, int64_t(0.1 * double(prev.step))));
    EXPECT_EQ(scans[k].lo, 1);
    EXPECT_EQ(scans[k].hi, std::max<int64_t>(1, prev.lo * prev.step / scans[k].step));
    EXPECT_EQ(scans[k].weighed, 1);
  }
  EXPECT_EQ(scans.back().step, 512);
}

}  // namespace
