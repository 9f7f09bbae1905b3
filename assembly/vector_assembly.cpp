// Vector assembly: global vectors from the element vectors of submatrix
// files, added onto the starting values of a vector file (or onto zero), in
// batches of whole vectors that fit in memory. A result file held in memory
// is assembled in place.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <optional>

#include "assembly/element_vectors.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_store.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

using cplx = std::complex<double>;

// Bits of IPRA that the assembly reads.
constexpr int64_t kBanners = 1, kProgress = 2, kPrintVectors = 4;
constexpr int64_t kCaptionXVectors = 11;

// LUX describes its open file: record count and length as the file store
// holds them.
bool matches_file(const int64_t* l) {
  return records_of(l[lux::UNIT]) == l[lux::NUMVEC] &&
         record_length_of(l[lux::UNIT]) == l[lux::LENREC];
}

// The checks before any region is taken; 0 or 1. *MAXI and *MAXV receive
// the longest integer and vector record of the files with records.
int64_t check_arguments(const int64_t* lux1, const int64_t* lus, int64_t nsub, const int64_t* lux2,
                        int64_t want_type, int64_t* maxi, int64_t* maxv) {
  if (startup_state() == 6) return raise_error(err::ZYKINI);
  if (nsub <= 0) return raise_error(err::NOWORK, {nsub});
  if (lux1[lux::UNIT] != 0) {
    const bool same = lux1[lux::NUMEQ] == lux2[lux::NUMEQ] &&
                      lux1[lux::LENREC] == lux2[lux::LENREC] &&
                      lux1[lux::DTYPE] == lux2[lux::DTYPE] && lux1[lux::NUMVEC] == lux2[lux::NUMVEC];
    if (!same || !matches_file(lux1))
      return raise_error(err::VVDIF, {lux1[lux::UNIT], lux1[lux::LENREC], lux1[lux::NUMVEC],
                              lux2[lux::LENREC], lux2[lux::NUMVEC]});
  }
  if (lux2[lux::DTYPE] != want_type) return raise_error(err::VDDIF, {lux2[lux::DTYPE], want_type});
  // The result's vectors must lie inside its records and the list must
  // describe its file: the batches are read and written by it.
  const int64_t wpe = want_type == dtype::COMPLEX ? 2 : 1;
  if (!matches_file(lux2) || lux2[lux::NUMEQ] * wpe > lux2[lux::LENREC] || lux2[lux::NUMEQ] < 0)
    return raise_error(err::VVDIF, {lux2[lux::UNIT], lux2[lux::LENREC], lux2[lux::NUMVEC],
                            record_length_of(lux2[lux::UNIT]), records_of(lux2[lux::UNIT])});
  *maxi = *maxv = 0;
  bool any = false;
  for (int64_t k = 0; k < nsub; ++k) {
    const int64_t* l = lus + k * lus::WORDS;
    if (l[lus::NUMREC] <= 0) continue;
    const int64_t li = assembly::longest_integer_record(l), lv = assembly::longest_vector_record(l);
    if (li <= 0 || lv <= 0) return raise_error(err::SUBZERO, {k + 1, li, lv});
    any = true;
    *maxi = std::max(*maxi, li);
    *maxv = std::max(*maxv, lv);
  }
  if (!any) return raise_error(err::SUBZERO, {0, 0, 0});
  return 0;
}

// A region that could not hold what the assembly needs.
int64_t short_region(const PoolRegion& r, int64_t needed) {
  return raise_error(err::MEMORY, {r.first(), r.last(), needed});
}

template <class T>
void assemble_vectors(const int64_t* lux1, const int64_t* lus, int64_t nsub, const int64_t* lux2,
                      int64_t want_type) {
  const int64_t ipra = ipar(P::IPRA);
  if (ipra & kBanners) zyk__prt45_();
  if (ipra & kProgress) zyk__prt47_();
  int64_t maxi = 0, maxv = 0;
  if (lux1 == nullptr || lux2 == nullptr || (nsub > 0 && lus == nullptr)) {
    missing_list({lux1 == nullptr ? 1 : lux2 == nullptr ? 4 : 2});
    return;
  }
  if (check_arguments(lux1, lus, nsub, lux2, want_type, &maxi, &maxv) != 0) return;
  // The lists against their files.
  if (lux1[lux::UNIT] != 0 && check_vector_list(lux1, {1}) != 0) return;
  for (int64_t k = 0; k < nsub; ++k)
    if (check_submatrix_list(lus + k * lus::WORDS, {2, k + 1}) != 0) return;
  if (check_vector_list(lux2, {4}) != 0) return;

  // The integer region holds one word more than the longest record: a
  // variable-format record is read together with the next element's count.
  const PoolRegion ints(true, maxi + 1, "Integer_Data");
  if (ints.words() < maxi + 1) {
    short_region(ints, maxi + 1);
    return;
  }
  const PoolRegion vecs(false, maxv, "Vector_Data");
  if (vecs.words() < maxv) {
    short_region(vecs, maxv);
    return;
  }

  constexpr int64_t wpe = int64_t(sizeof(T) / 8);
  const int64_t lu2 = lux2[lux::UNIT], lu1 = lux1[lux::UNIT];
  const int64_t lenrec = lux2[lux::LENREC], numvec = lux2[lux::NUMVEC], neq = lux2[lux::NUMEQ];
  const int64_t ldv = lenrec / wpe, eq_words = neq * wpe;
  const bool in_place = held_in_memory(lu2);
  std::optional<PoolRegion> batch_region;
  int64_t base = 0, m = numvec;
  if (in_place) {
    base = memory_base(lu2);
  } else {
    batch_region.emplace(false, numvec * lenrec, "Assembled_Vect.");
    m = std::min(numvec, batch_region->words() / lenrec);
    if (m < 1) {
      short_region(*batch_region, lenrec);
      return;
    }
    base = batch_region->first();
  }

  for (int64_t first = 1; first <= numvec; first += m) {
    const int64_t last = std::min(numvec, first + m - 1), count = last - first + 1;
    auto* batch = reinterpret_cast<double*>(pool_word(base + (in_place ? (first - 1) * lenrec : 0)));
    // The starting values. In place only the NUMEQ entries of each vector
    // are touched: the rows beyond them belong to the owner of the memory.
    if (lu1 == 0) {
      for (int64_t v = 0; v < count; ++v)
        std::fill_n(batch + v * lenrec, in_place ? eq_words : lenrec, 0.0);
    } else if (!(in_place && lu1 == lu2)) {
      const int64_t ioff = 0, move = 1, iwait = 1;
      int64_t handle = 0;
      if (in_place) {
        for (int64_t v = 0; v < count; ++v) {
          const int64_t irec = first + v;
          int64_t mem = base + (irec - 1) * lenrec;
          if (zyk__read3_(&lu1, &irec, &lenrec, &ioff, &mem, &eq_words, &move, &handle, &iwait) != 0)
            return;
        }
      } else {
        int64_t mem = base;
        const int64_t words = count * lenrec;
        if (zyk__read3_(&lu1, &first, &lenrec, &ioff, &mem, &words, &move, &handle, &iwait) != 0)
          return;
      }
    }
    if (assembly::scatter_batch(reinterpret_cast<T*>(batch), ldv, neq, first, last, lus, nsub,
                                vecs.first(), ints.first()) != 0)
      return;
    if (!in_place) {
      const int64_t ioff = 0, iwait = 1, words = count * lenrec;
      int64_t handle = 0;
      if (zyk__write3_(&lu2, &first, &lenrec, &ioff, &base, &words, &handle, &iwait) != 0) return;
    }
    if (ipra & kPrintVectors) {
      const int64_t idtype = want_type, one = 1, cap = kCaptionXVectors;
      if (zyk__prtvec_(batch, &idtype, &one, &ldv, &first, &last, &neq, &cap) != 0) return;
    }
    if (ipra & kProgress) zyk__prt48_(&first, &last);
  }
  if (ipra & kBanners) zyk__prt46_();
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

void rsdav_(const int64_t* lux1, const int64_t* lus, const int64_t* nsub, const int64_t* lux2) {
  const UserCall call(rid::RSDAV);
  echo({index_of(lus), *nsub, index_of(lux2)});
  assemble_vectors<double>(lux1, lus, *nsub, lux2, dtype::REAL);
}

void csdav_(const int64_t* lux1, const int64_t* lus, const int64_t* nsub, const int64_t* lux2) {
  const UserCall call(rid::CSDAV);
  echo({index_of(lus), *nsub, index_of(lux2)});
  assemble_vectors<cplx>(lux1, lus, *nsub, lux2, dtype::COMPLEX);
}

}  // extern "C"
