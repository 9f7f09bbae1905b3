// Opening a unit: the unit claim, the choice between the pool, the caller's
// memory and disk, the names of disk files and page files, and the open or
// creation of the operating-system file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/calls/stack.hpp"
#include "exec/text/text.hpp"
#include "io/store/file_store.hpp"
#include "io/store/open_steps.hpp"
#include "io/queues/queue.hpp"
#include "io/store/unit_files.hpp"
#include "zyknamc.hpp"

namespace zyk::io {

SavedParams::SavedParams()
    : iexist(ipar(P::IEXIST)),
      iosync(ipar(P::IOSYNC)),
      iotype(ipar(P::IOTYPE)),
      incore(ipar(P::INCORE)),
      numioq(ipar(P::NUMIOQ)),
      numstp(ipar(P::NUMSTP)),
      numvol(ipar(P::NUMVOL)) {}

void SavedParams::restore() const {
  ipar(P::IEXIST) = iexist;
  ipar(P::IOSYNC) = iosync;
  ipar(P::IOTYPE) = iotype;
  ipar(P::INCORE) = incore;
  ipar(P::NUMIOQ) = numioq;
  ipar(P::NUMSTP) = numstp;
  ipar(P::NUMVOL) = numvol;
}

Opener::Opener(const char* name, int64_t itype, int64_t* lenrec, int64_t numrec, int64_t* lu,
               int64_t namelen)
    : name_(name),
      namelen_(name ? std::max<int64_t>(namelen, 0) : 0),
      type_(itype < 0 ? -itype : itype),
      lenrec_(*lenrec),
      numrec_(numrec),
      lu_in_(*lu),
      lenrec_out_(lenrec),
      lu_out_(lu) {}

int64_t Opener::fail(int nerr) {
  saved_.restore();
  if (region_.md2 >= region_.md1) give_back_region();
  if (claimed_) release_unit();
  return raise_error(nerr);
}

void Opener::release_unit() {
  IoLock lock(workers_exist());
  fil_at(fil::TYPE, u_) = 0;
  fil_at(fil::LENREC, u_) = 0;
  fil_at(fil::MEMKIND, u_) = 0;
  claimed_ = false;
}

// Step 10: the lowest free unit takes the type word.
bool Opener::claim_unit() {
  if (ipar(P::IOTYPE) == 1 && ipar(P::IEXIST) == 2) {
    ipar(P::IEXIST) = saved_.iexist = lu_in_ > 0 ? 1 : 0;
  }
  // Under IOTYPE 1 units 1 and 2 are the raw-device mount's, also before
  // the devices are mounted.
  const int first = saved_.iotype == 1 ? rawdev::FIRST_FILE_UNIT : 1;
  IoLock lock(workers_exist());
  for (int u = first; u <= kMaxUnits; ++u) {
    if (fil_at(fil::TYPE, u) != 0) continue;
    fil_at(fil::TYPE, u) = type_word();
    u_ = u;
    claimed_ = true;
    return true;
  }
  return false;
}

// Step 11: a fresh table entry.
void Opener::init_unit() {
  fil_at(fil::NWRITTEN, u_) = 0;
  fil_at(fil::NUMREC, u_) = numrec_;
  fil_at(fil::MAXREC, u_) = 0;
  fil_at(fil::LENREC, u_) = lenrec_;
  fil_at(fil::EXTENT, u_) = (std::max<int64_t>(ipar(P::IXTEND), 0) + 1023) / 1024 * 1024;
  fil_at(fil::IOTYPE, u_) = ipar(P::IOTYPE);
  fil_at(fil::MEMKIND, u_) = memkind::DISK;
  fr8_at(fr8::SEQPOS, u_) = 1.0;
  fr8_at(fr8::HIGHWORD, u_) = 0;
  fr8_at(fr8::ALLOCATED, u_) = 0;
  fr8_at(fr8::RAWSTART, u_) = 0;
  if (ipar(P::IOTYPE) == 1 && ipar(P::IEXIST) != 0)
    fr8_at(fr8::RAWSTART, u_) = double(lu_in_) * 1048576.0;
}

// Step 15: the name of the disk file; false for a name part of the wrong
// length (error 4).
bool Opener::make_disk_name() {
  iqsv_ = 0;
  if (type_ == ftype::PAGE) {
    ipar(P::IEXIST) = 0;
    ipar(P::IOSYNC) = 1;
    char buf[40];
    std::snprintf(buf, sizeof buf, "ZYKPAGE_%08llX_%02lld",
                  (unsigned long long)(zyk__getpid_() & 0xffffffff),
                  (long long)++zykdat_[dat::NPAGEFILES]);
    disk_name_ = buf;
  } else if (type_ == ftype::DEVZERO) {
    ipar(P::IEXIST) = 1;
    ipar(P::IOSYNC) = 1;
    disk_name_ = "/dev/zero";
  } else {
    // The name ends at its first blank, unless that is its first character,
    // and at its passed length (or a zero character of a C caller).
    int64_t n = 0;
    while (n < namelen_ && name_[n] != '\0') ++n;
    const void* blank = n > 0 ? std::memchr(name_, ' ', size_t(n)) : nullptr;
    if (blank != nullptr && blank != name_) n = static_cast<const char*>(blank) - name_;
    if (n < 1 || n > kMaxNamePart) {
      err_detail(1) = n;
      return false;
    }
    choose_striping();
    disk_name_ = std::string(name_, size_t(n)) + ftype::kTypeLetters[type_ - 1];
  }
  zykdat_[dat::IQSV_LAST] = iqsv_;
  store_name(u_, disk_name_);
  trace_list("zyk__open: LENAME=", int64_t(disk_name_.size()));
  trace_text("zyk__open: FNAME=", disk_name_);
  return true;
}

// Types 1, 3 and 5 are striped over the queues, stripes and volumes when
// any count is 2 or more and a record fills one sector per queue and stripe.
void Opener::choose_striping() {
  const int64_t q = ipar(P::NUMIOQ), s = ipar(P::NUMSTP), v = ipar(P::NUMVOL),
                sec = ipar(P::LSECTR);
  const bool striping_type =
      type_ == ftype::LOWER || type_ == ftype::UPPER || type_ == ftype::VECTOR;
  if (!striping_type || (q < 2 && s < 2 && v < 2) || lenrec_ < q * s * sec) return;
  iqsv_ = 100 * q + 10 * s + v - 111;
  const int64_t unit = sec * q * s;
  if (unit > 0) lenrec_ = (lenrec_ + unit - 1) / unit * unit;
}

// Step 9: the physical open of a paged unit, which is in the tables already.
void Opener::physical_name() {
  u_ = int(lu_in_);
  const char* row = name_row(u_);
  int n = 0;
  while (n < kNameLen && n < int(kMaxNamePart) && row[n] != ' ' && row[n] != '\0') ++n;
  disk_name_.assign(row, size_t(n));
  store_name(u_, disk_name_ + '\0');
  iqsv_ = 0;
  if (tracing()) {
    trace_raw("zyk__open: Physical open of incore file");
    trace_list("zyk__open: ZYK unit number=", u_);
    trace_list("zyk__open: Length of file name=", n);
    trace_text("zyk__open: File name=", disk_name_);
  }
}

// A kept file that another process writes: error 6 names the file.
int64_t Opener::written_elsewhere() {
  fil_at(fil::BASE, u_) = 0;
  set_file_name_field(disk_name_);
  err_detail(1) = lenrec_;
  err_detail(3) = open_refusal::WRITTEN_ELSEWHERE;
  return fail(err::OPEN);
}

// Steps 16 to 18: the operating-system file, found or made.
int64_t Opener::open_on_disk() {
  if (ipar(P::IOSYNC) == 0 && zykdat_[dat::NQUEUES] == 0) zyk__ioini_();
  int64_t namelen = int64_t(disk_name_.size());
  const int64_t tw = fil_at(fil::TYPE, u_), lu = u_;
  if (ipar(P::IEXIST) != 0) {
    ipar(P::IEXIST) = 1;
    const int64_t d =
        zyk__open2_(&namelen, disk_name_.c_str(), &lenrec_, &numrec_, &tw, &iqsv_, &lu);
    fil_at(fil::BASE, u_) = d;
    if (d > 0) {
      zykdat_[dat::IQSV_LAST] = iqsv_;  // as the file's volumes lowered it
      ipar(P::IEXIST) = saved_.iexist = 1;
      const double words = type_ == ftype::DEVZERO ? double(lenrec_) : zyk__fsize2_(&lu);
      fr8_at(fr8::ALLOCATED, u_) = std::max(words, 0.0);
      fr8_at(fr8::HIGHWORD, u_) = fr8_at(fr8::ALLOCATED, u_);
      trace_unit(" STATUS..............= EXISTING");
      return 0;
    }
    if (d == kOpenLocked) return written_elsewhere();
    // Found, but its words could not be told where to be read from.
    if (d == kOpenRefused) {
      err_detail(1) = lenrec_;
      return fail(err::OPEN);
    }
    if (saved_.iexist == 1) {
      err_detail(1) = lenrec_;
      return fail(err::EXIST);
    }
    if (saved_.iexist == 2) ipar(P::IEXIST) = saved_.iexist = 0;
    store_name(u_, disk_name_);
  }
  ipar(P::IEXIST) = 0;
  const int64_t d = zyk__open2_(&namelen, disk_name_.c_str(), &lenrec_, &numrec_, &tw, &iqsv_, &lu);
  fil_at(fil::BASE, u_) = d;
  if (d == kOpenLocked) return written_elsewhere();
  if (d < 0) {
    err_detail(1) = lenrec_;
    return fail(err::OPEN);
  }
  zykdat_[dat::IQSV_LAST] = iqsv_;
  fil_at(fil::LENREC, u_) = lenrec_;
  fr8_at(fr8::ALLOCATED, u_) = double(lenrec_) * double(numrec_);
  fr8_at(fr8::HIGHWORD, u_) = 0;
  trace_unit(" STATUS..............= CREATED");
  return 0;
}

// Step 21.
int64_t Opener::finish() {
  fil_at(fil::IOTYPE, u_) = ipar(P::IOTYPE);
  *lenrec_out_ = lenrec_;
  *lu_out_ = u_;
  dashboard(9, 1);
  dashboard(7, 0);
  saved_.restore();
  dashboard(9, 0);
  if (ipar(P::NUMIOQ) * ipar(P::NUMSTP) * ipar(P::NUMVOL) > 0) dashboard(10, 0);
  return 0;
}

int64_t Opener::run() {
  trace_arguments();
  const bool direct_type = type_ == ftype::LOWER || type_ == ftype::UPPER || type_ == ftype::VECTOR;
  if (!direct_type && ipar(P::IOTYPE) == 2) ipar(P::IOTYPE) = 0;
  // Page files and /dev/zero stay operating-system files under raw
  // devices: a page file is mapped as a file, and /dev/zero reads zeros.
  if ((type_ == ftype::PAGE || type_ == ftype::DEVZERO) && ipar(P::IOTYPE) == 1)
    ipar(P::IOTYPE) = 0;
  if (ipar(P::IEXIST) == 1) {
    const int64_t code = zykdat_[dat::IQSV_LAST];
    ipar(P::NUMIOQ) = code / 100 + 1;
    ipar(P::NUMSTP) = code / 10 % 10 + 1;
    ipar(P::NUMVOL) = code % 10 + 1;
  }
  if (type_ == ftype::PAGE || type_ == ftype::DEVZERO) ipar(P::INCORE) = 0;
  err_detail(1) = lenrec_;
  err_detail(2) = numrec_;
  err_detail(3) = 0;
  err_detail(5) = type_;
  err_rdetail(1) = 0;
  if (type_ != ftype::PAGE)
    set_file_name_field(std::string_view(name_, size_t(std::min<int64_t>(namelen_, kNameLen))));
  // An unknown type has no letter and no place in the tables.
  if (type_ < 1 || type_ > ftype::DEVZERO || numrec_ <= 0) return fail(err::OPEN);
  // A file of more bytes than a 64-bit offset counts.
  if (lenrec_ > 0 && numrec_ > std::numeric_limits<int64_t>::max() / 8 / lenrec_) return fail(err::OPEN);
  if (!memory_size()) return fail(err::OPEN);
  if (ipar(P::INCORE) == 6) {
    // The unit comes from the caller: one outside the tables, or a free
    // one, has no row to take the name from.
    if (!unit_open(lu_in_)) {
      err_detail(4) = lu_in_;
      return fail(err::OPEN);
    }
    physical_name();
  } else {
    if (!claim_unit()) {
      err_detail(3) = 1;
      err_detail(6) = std::min<int64_t>(namelen_, kNameLen);
      return fail(err::CREATE);
    }
    init_unit();
    const int64_t incore = ipar(P::INCORE);
    if (incore == 4) return in_caller_memory();
    if (incore != 0) {
      const Placement p = in_pool();
      if (p == Placement::InPool) return finish();
      if (p == Placement::Failed) return 1;
      if (p == Placement::NoFile) return no_file();
    }
    if (!make_disk_name()) return fail(err::FILENAME);
  }
  const int64_t st = open_on_disk();
  return st != 0 ? st : finish();
}

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__open_(const char* name, const int64_t* itype, int64_t* lenrec, const int64_t* numrec,
                   int64_t* lu, int64_t namelen) {
  InternalCall call(rid::open);
  Opener op(name, *itype, lenrec, *numrec, lu, namelen);
  return op.run();
}

void zyk__openc_(const char* name, const int64_t* itype, int64_t* lenrec, const int64_t* numrec,
                 int64_t* lu, int64_t namelen) {
  zyk__open_(name, itype, lenrec, numrec, lu, namelen);
}

}  // extern "C"
