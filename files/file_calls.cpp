// The parameters, units, echo and file-table facts of the file-object calls.
#include "files/file_calls.hpp"

#include <algorithm>
#include <cstring>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/store/growth.hpp"
#include "zyklua.hpp"

namespace zyk::files {

StoreParams::StoreParams()
    : incore_(ipar(P::INCORE)),
      iexist_(ipar(P::IEXIST)),
      maxlmd_(ipar(P::MAXLMD)),
      ixtend_(ipar(P::IXTEND)),
      mfmat_(ipar(P::MFMAT)),
      iqsv_(zykdat_[dat::IQSV_LAST]) {}

StoreParams::~StoreParams() {
  ipar(P::INCORE) = incore_;
  ipar(P::IEXIST) = iexist_;
  ipar(P::MAXLMD) = maxlmd_;
  ipar(P::IXTEND) = ixtend_;
  ipar(P::MFMAT) = mfmat_;
  zykdat_[dat::IQSV_LAST] = iqsv_;
}

ErrorState::ErrorState() : nerror_(ipar(P::NERROR)) {
  for (int i = 0; i < 9; ++i) {
    details_[i] = zykdat_[dat::DETAIL + 1 + i];
    reals_[i] = zykdr8_[dr8::DETAIL + 1 + i];
  }
  file_name_.assign(dch_at(dch::FILENAME), dch::FIELD_LEN);
}

void ErrorState::restore() const {
  ipar(P::NERROR) = nerror_;
  for (int i = 0; i < 9; ++i) {
    zykdat_[dat::DETAIL + 1 + i] = details_[i];
    zykdr8_[dr8::DETAIL + 1 + i] = reals_[i];
  }
  std::memcpy(dch_at(dch::FILENAME), file_name_.data(), dch::FIELD_LEN);
}

int64_t NewUnits::open(std::string_view name, int64_t itype, int64_t* lenrec, int64_t numrec,
                       int64_t* word, int64_t incore, int64_t iexist) {
  ipar(P::INCORE) = incore;
  ipar(P::IEXIST) = iexist;
  int64_t lu = *word;
  const int64_t st = zyk__open_(name.data(), &itype, lenrec, &numrec, &lu, int64_t(name.size()));
  // The open leaves IEXIST 1 for a file it found, 0 for one it made.
  const bool existed = ipar(P::IEXIST) != 0;
  ipar(P::IEXIST) = iexist;
  // A file of an earlier run is allowed the words its list plans, as when
  // it was made: a run that was killed while it wrote the file left it
  // short of that size (a solution file not yet written has none), and the
  // call that resumes the work writes it to its end.
  if (st == 0 && existed) io::reserve_words(lu, double(*lenrec) * double(numrec));
  *word = st == 0 ? lu : 0;
  if (st == 0) units_.push_back({word, existed});
  return st;
}

void NewUnits::close_last() {
  if (units_.empty()) return;
  const Unit u = units_.back();
  units_.pop_back();
  // A file the call made goes again.
  if (io::unit_open(*u.word)) {
    BorrowedParam keep(P::IFKEEP, u.existed ? 1 : 0);
    zyk__close_(u.word);
  }
  *u.word = 0;
}

NewUnits::~NewUnits() {
  if (units_.empty()) return;
  const ErrorState failure;
  const int64_t ierror = ipar(P::IERROR);
  ipar(P::IERROR) = 1;  // a close that fails here must not end the run
  for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
    if (io::unit_open(*it->word)) {
      BorrowedParam keep(P::IFKEEP, it->existed ? 1 : ipar(P::IFKEEP));
      zyk__close_(it->word);
    }
    *it->word = 0;
  }
  ipar(P::IERROR) = ierror;
  failure.restore();
}

PoolRegion::PoolRegion(bool integer, int64_t n, std::string_view name) : integer_(integer) {
  const int64_t limit = ipar(P::MAXLMD), lename = int64_t(name.size());
  if (integer_)
    zyk__getimd_(&n, &md1_, &md2_, &limit, name.data(), &lename);
  else
    zyk__getrmd_(&n, &md1_, &md2_, &limit, name.data(), &lename);
}

PoolRegion::~PoolRegion() {
  if (md2_ < md1_) return;
  if (integer_)
    zyk__retimd_(&md1_, &md2_);
  else
    zyk__retrmd_(&md1_, &md2_);
}

void echo(std::initializer_list<int64_t> args) {
  int i = 0;
  for (int64_t a : args)
    if (i < 10) zykdat_[dat::ARG_ECHO + i++] = a;
}

int64_t index_of(const void* a) { return zyk__locimd_(a); }

std::string_view name_view(const char* name, int64_t namelen) {
  if (name == nullptr || namelen <= 0) return {};
  return std::string_view(name, strnlen(name, size_t(namelen)));
}

bool held_in_memory(int64_t lu) { return io::unit_open(lu) && fil_at(fil::MEMKIND, int(lu)) < 0; }

int64_t memory_base(int64_t lu) { return fil_at(fil::BASE, int(lu)); }

int64_t records_of(int64_t lu) { return io::unit_open(lu) ? fil_at(fil::NUMREC, int(lu)) : -1; }

int64_t record_length_of(int64_t lu) {
  return io::unit_open(lu) ? fil_at(fil::LENREC, int(lu)) : -1;
}

int64_t numa_nodes() { return std::max<int64_t>(ipar(P::NUMNOD), 1); }

int64_t round_up(int64_t v, int64_t m) {
  m = std::max<int64_t>(m, 1);
  return (v + m - 1) / m * m;
}

void relocate_pointers(int64_t table, int64_t n, int64_t idtype, bool nonsymmetric, int64_t old_l,
                       int64_t new_l, int64_t old_u, int64_t new_u) {
  // The pointers index the real pool, or the complex pool at half the word
  // offsets.
  const int64_t per_value = idtype == dtype::COMPLEX ? 2 : 1;
  auto* words = reinterpret_cast<int64_t*>(pool_word(table));
  const SegTable t =
      segtab_layout(n, 1, fmt::PROFILE, nonsymmetric ? sym::NONSYMMETRIC : sym::SYMMETRIC, true);
  const int64_t dl = (new_l - old_l) / per_value;
  zyk__segrel_(&n, &dl, words + t.cp - 1);
  if (nonsymmetric) {
    const int64_t du = (new_u - old_u) / per_value;
    zyk__segrel_(&n, &du, words + t.ucp - 1);
  }
}

}  // namespace zyk::files
