// Reading the element records of submatrix files.
#include "files/element_records.hpp"

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "io/records/records.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zyklux.hpp"

namespace zyk::assembly {

int64_t record_too_long(int64_t needed, int64_t available) {
  return raise_error(err::VALUE, {needed, available});
}

PartReader::PartReader(int64_t lu, int64_t region) : lu_(lu), region_(region) {
  in_memory_ = files::held_in_memory(lu);
  const int64_t kind = io::unit_open(lu) ? fil_at(fil::MEMKIND, int(lu)) : 0;
  slot_ = kind > 0 ? kind : 0;
}

int64_t PartReader::position(int64_t addr) {
  if (slot_ == 0) return 0;
  const double at = double(addr);
  const int64_t mode = 1;
  return zyk__zykeek_(&lu_, &at, &mode);
}

void* PartReader::words(int64_t addr, int64_t n, int64_t offset) {
  if (in_memory_) return pool_word(files::memory_base(lu_) + addr - 1);
  void* to = pool_word(region_ + offset);
  const double daddr = double(addr);
  if (n > 0 && zyk__zykred_(&lu_, &daddr, to, &n) != 0) return nullptr;
  return to;
}

int64_t PartReader::finish() {
  const int64_t c = slot_;
  slot_ = 0;
  return c > 0 ? io::settle_page_buffers(c) : 0;
}

EquationLists::EquationLists(const int64_t* l, int64_t region)
    : part_(l[lus::IUNIT], region), fixed_(l[lus::FORMAT] == recfmt::FIXED), leni_(l[lus::LENI]),
      numrec_(l[lus::NUMREC]), longest_(longest_integer_record(l)) {}

int64_t EquationLists::start(int64_t k0, int64_t addr) {
  origin_ = addr;
  k0_ = k0;
  addr_ = addr;
  read_ahead_ = false;
  if (part_.position(addr) != 0) return 1;
  if (fixed_ || part_.in_memory()) return 0;
  // Variable records from disk: the first count is read alone, then each
  // element's remaining words together with the next element's count.
  const auto* w = static_cast<const int64_t*>(part_.words(addr, 1));
  if (w == nullptr) return 1;
  addr_ = addr + 1;
  return 0;
}

int64_t EquationLists::next(int64_t k, int64_t* n, const int64_t** ieq) {
  const int64_t* w = nullptr;
  if (fixed_) {
    // The count first, then the words of the list: a record need not have
    // been written to its full length.
    const int64_t at = (k - k0_) * leni_ + origin_;
    w = static_cast<const int64_t*>(part_.words(at, 1));
    if (w == nullptr) return 1;
    *n = w[0];
    if (*n < 0 || *n + 2 > leni_) return record_too_long(*n + 2, leni_);
    if (part_.words(at + 1, *n + 1, 1) == nullptr) return 1;
  } else if (part_.in_memory()) {
    w = static_cast<const int64_t*>(part_.words(addr_, 0));
    *n = w[0];
    if (*n < 0 || *n + 2 > longest_) return record_too_long(*n + 2, longest_);
    addr_ += *n + 2;
  } else {
    auto* r = static_cast<int64_t*>(part_.words(addr_, 0));  // the region
    if (read_ahead_) r[0] = r[prev_n_ + 2];                 // the count read ahead
    *n = r[0];
    if (*n < 0 || *n + 2 > longest_) return record_too_long(*n + 2, longest_);
    // The last record has no count after it: it is read to its end only.
    const int64_t count = k + 1 < numrec_ ? *n + 2 : *n + 1;
    if (part_.words(addr_, count, 1) == nullptr) return 1;
    addr_ += count;
    prev_n_ = *n;
    read_ahead_ = true;
    w = r;
  }
  type_ = w[1];
  *ieq = w + 2;
  return 0;
}

namespace {
// The longest record of a variable-format part: what the file store kept.
int64_t longest_written(int64_t lu) {
  return io::unit_open(lu) ? fil_at(fil::MAXREC, int(lu)) : 0;
}
}  // namespace

int64_t longest_integer_record(const int64_t* l) {
  if (l[lus::FORMAT] == recfmt::FIXED) return l[lus::LENI];
  return longest_written(l[lus::IUNIT]);
}

int64_t longest_real_record(const int64_t* l) {
  if (l[lus::FORMAT] == recfmt::FIXED) return l[lus::LENR];
  return longest_written(l[lus::RUNIT]);
}

int64_t longest_vector_record(const int64_t* l) {
  if (l[lus::NUMV] < 1 || l[lus::VUNIT] == 0) return 0;
  if (l[lus::FORMAT] == recfmt::FIXED) return l[lus::LENV];
  return longest_written(l[lus::VUNIT]);
}

}  // namespace zyk::assembly
