// The initialiser of the shared state blocks: makes the parameter tables,
// the name tables and the start values of the run-time state.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "exec/host/host.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "exec/calls/names.hpp"
#include "run/test_state.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

// Build date and version of this build, as the banner shows them.
constexpr int kVersion = ZYK_VERSION_MAJOR;
constexpr int kBuildDay = 5, kBuildMonth = 12, kBuildYear = 2025;

// Writes NAME in lower case, blank-padded to WIDTH characters.
void put_lower(char* p, std::string_view name, int width) {
  put_field(p, name, width);
  for (size_t i = 0; i < name.size() && int(i) < width; ++i)
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = char(p[i] - 'A' + 'a');
}

void cut(char* p, int64_t len) { zyk__nullterm_(p, &len); }

int64_t start_value(const IntParamRow& r) {
  const int64_t page = ipar(P::IPGSIZ);
  switch (r.dflt) {
    case Default::VAL: return r.value;
    case Default::PAGEW: return page / 8;
    case Default::PAGEB: return page;
    case Default::LSEC: return std::max(page / 8, ipar(P::MALIGN));
    case Default::COPY: return ipar(int(r.value));
    // NUMAFL still holds what the NUMA start left: its own row comes later.
    case Default::MDHOW: return (ipar(P::MAXGPU) > 0 && ipar(P::NUMAFL) == 0) ? 3 : 1;
    case Default::MDWHEN: return ipar(P::NUMAFL) > 0 ? 1 : 0;
    case Default::MDINIT: return ipar(P::NUMAFL) > 0 ? 6 : ipar(P::MDINIT);
    case Default::KEEP: break;
  }
  return ipar(r.k);
}

// The 187 integer parameters: names, lower-case names and start values.
void make_integer_table(int64_t mode) {
  constexpr int kRegistrationRow = i8::REGISTRATION - 511;  // the row of word 676
  bool registered = false;
  for (int slot = 1; slot <= chr::NAME_SLOTS; ++slot) {
    put_field(chr_at(chr::INAMES + 6 * (slot - 1)), "", 6);
    put_field(chr_at(chr::ILOWER + 7 * (slot - 1)), "", 7);
  }
  for (const auto& r : kIntParams) {
    if (!registered && r.k > kRegistrationRow) {
      zyk__zykkvc_("ZYKlib", 6);
      registered = true;
    }
    put_field(chr_at(chr::INAMES + 6 * (r.k - 1)), r.name, 6);
    if (r.lower) put_lower(chr_at(chr::ILOWER + 7 * (r.k - 1)), r.name, 7);
    ipar(r.k) = start_value(r);
    if (r.k == P::MAXMD) {
      zyk__setrlimit_rss_inf_();
      zyk__setrlimit_memlock_inf_();
    }
  }
  if (mode == 1) ipar(P::NOOPEN) = 1;
  for (int slot = 1; slot <= chr::NAME_SLOTS; ++slot) cut(chr_at(chr::ILOWER + 7 * (slot - 1)), 7);
}

void make_real_table() {
  for (int slot = 1; slot <= chr::REAL_SLOTS; ++slot) {
    put_field(chr_at(chr::RNAMES + 6 * (slot - 1)), "", 6);
    put_field(chr_at(chr::RLOWER + 7 * (slot - 1)), "", 7);
  }
  for (const auto& r : kRealParams) {
    put_field(chr_at(chr::RNAMES + 6 * (r.k - 1)), r.tablename, 6);
    put_lower(chr_at(chr::RLOWER + 7 * (r.k - 1)), r.tablename, 7);
    rpar(r.k) = r.value;
  }
  for (int k = 1; k <= kNumRealParams; ++k) cut(chr_at(chr::RLOWER + 7 * (k - 1)), 7);
  const int64_t n = kNumRealParams;
  zyk__rmove_(&zykr8_[r8::PARAMS], &zykr8_[r8::DEFAULTS], &n);
}

void make_character_table() {
  constexpr std::string_view names[] = {"IFMAT", "RFMAT", "CFMAT"};
  for (int slot = 1; slot <= chr::CHAR_SLOTS; ++slot) {
    const std::string_view name = slot <= 3 ? names[slot - 1] : "";
    put_field(chr_at(chr::CNAMES + 6 * (slot - 1)), name, 6);
    put_lower(chr_at(chr::CLOWER + 7 * (slot - 1)), name, 7);
    cut(chr_at(chr::CLOWER + 7 * (slot - 1)), 7);
  }
  put_field(chr_at(chr::IFMAT), "(I7)", chr::IFMAT_LEN);
  put_field(chr_at(chr::RFMAT), "(E12.4)", chr::RFMAT_LEN);
  put_field(chr_at(chr::CFMAT), "(E12.4,1H,,E11.4)", chr::CFMAT_LEN);
}

// "ZYK VERSION 12       Built on  5/12/2025"
void write_banner() {
  char text[chr::BANNER_LEN + 1];
  std::snprintf(text, sizeof text, "ZYK VERSION %2d       Built on %2d/%2d/%4d", kVersion, kBuildDay,
                kBuildMonth, kBuildYear);
  put_field(chr_at(chr::BANNER), text, chr::BANNER_LEN);
}

// Run-time state words that survive a new start-up.
constexpr int kKeptDat[] = {dat::TIMEOUT,  dat::GPUEND,   dat::GPU_USABLE,   dat::KEPT_9610,
                            dat::GPU_LIBS, dat::NUMA_LIB, dat::GPU_SELECTED, dat::ANAME_LEN};

void reset_integer_state() {
  int64_t kept[std::size(kKeptDat)];
  for (size_t i = 0; i < std::size(kKeptDat); ++i) kept[i] = zykdat_[kKeptDat[i]];
  // The user routine addresses (870-884) and the GPU records are not touched.
  std::fill(zykdat_ + 512, zykdat_ + 870, 0);
  std::fill(zykdat_ + 885, zykdat_ + dat::GPU_RECORDS, 0);
  std::fill(zykdat_ + dat::SEMHIST_N, zykdat_ + dat::PAGE_WORDS2 + 1, 0);
  for (size_t i = 0; i < std::size(kKeptDat); ++i) zykdat_[kKeptDat[i]] = kept[i];

  // The start-up routine counts as called once and stands on the stack.
  zykdat_[dat::CUR_ROUTINE] = rid::ZYKINI;
  zykdat_[dat::NENTRY] = 1;
  zykdat_[dat::STACK + 1] = rid::ZYKINI;
  zykdat_[dat::NCALLED] = 1;
  zykdat_[dat::CALL_ORDER + 1] = rid::ZYKINI;
  zykdat_[dat::CALLS_PARENT + rid::ZYKINI] = 1;
  zykdat_[dat::MAXMD_LASTSTART] = ipar(P::MAXMD);
  zykdat_[dat::WAIT_QUEUE] = -1;
  zykdat_[dat::USRHOLDER] = -1;
  zykdat_[dat::RECIO_HOLDER] = -1;
  zyk__parent_();
  const int64_t page = ipar(P::IPGSIZ);
  zykdat_[dat::DIO_BLOCK] = page;
  zykdat_[dat::MAX_IO_BYTES] = 2147483648LL - page;
  zykdat_[dat::DIO_DISK_ALIGN] = page;
  zykdat_[dat::DIO_MEM_ALIGN] = page;
  zykdat_[dat::PAGE_WORDS] = page / 8;
  zykdat_[dat::PAGE_WORDS2] = page / 8;
  zykdat_[dat::MAXMD_RUN] = ipar(P::MAXMD);
  zykdat_[dat::MAXCPU_RUN] = ipar(P::MAXCPU);
}

void reset_real_state(const double (&startup_timer)[kTimerWords]) {
  std::fill(zykdr8_ + 512, zykdr8_ + dr8::GPU_DEVMEM + 1, 0.0);
  std::copy(std::begin(startup_timer), std::end(startup_timer), zykdr8_ + dr8::STARTUP_TIMER);
  for (int i = 0; i < 3; ++i) zykdr8_[dr8::CPURAT + i] = -1.0;
}

void reset_work_strings() {
  std::memset(dch_at(dch::FILENAME), ' ', dch::FIELD_LEN);
  char* cupath = dch_at(dch::CUPATH);
  std::memset(cupath, ' ', dch::FIELD_LEN);
  std::memcpy(cupath, "/usr/bin", 9);  // with its NUL
}

void make_tables(int64_t mode) {
  ipar(P::LUDBUG) = 0;
  zykmem_[mem::IBASE] = zykmem_[mem::RBASE] = zykmem_[mem::CBASE] = 0;
  double startup_timer[kTimerWords];
  std::copy(zykdr8_ + dr8::STARTUP_TIMER, zykdr8_ + dr8::STARTUP_TIMER + kTimerWords, startup_timer);
  zyk__comshr_();

  zyk__tstini_();
  ipar(P::IPGSIZ) = zyk__getpagesize_();
  make_integer_table(mode);

  const int64_t set_silently = 1;
  zyk__getcon_(&set_silently);
  if (ipar(P::NCPUPL) < 1) ipar(P::NCPUPL) = ipar(P::NUMNOD);
  const int64_t nint = kNumIntParams;
  zyk__imove_(&zyki8_[i8::PARAMS], &zyki8_[i8::DEFAULTS], &nint);

  make_real_table();
  make_character_table();
  if (mode == 0 || mode == 1) write_banner();

  reset_integer_state();
  reset_real_state(startup_timer);
  reset_work_strings();
  fill_name_tables();
}

// The file tables: every unit free, every transaction set free, no pool page
// file, sequential positions at word 1.
void reset_file_tables() {
  std::fill(std::begin(zykfil_), std::end(zykfil_), 0);
  std::fill(zykfil_ + fil::TSET_SLOT, zykfil_ + fil::TSET_SLOT + fil::TSET_COUNT, -1);
  zykfil_[fil::PAGEFILE_DESC] = -1;
  std::fill(std::begin(zykfr8_), std::end(zykfr8_), 0.0);
  std::fill(zykfr8_ + 1, zykfr8_ + 1 + kMaxUnits, 1.0);
}

}  // namespace
}  // namespace zyk

// MODE is the start option: 3 resets only the file tables; any other value
// makes all tables; 0 and 1 also write the version banner; 1 sets NOOPEN.
extern "C" void zyk__inicom_(const int64_t* mode) {
  if (*mode != 3) zyk::make_tables(*mode);
  zyk::reset_file_tables();
}
