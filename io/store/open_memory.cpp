// The open of a unit held in memory: in a region of the library's pool, or
// in an array of the caller.
#include <algorithm>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "io/store/open_steps.hpp"
#include "exec/text/report_frame.hpp"

namespace zyk::io {

// Step 8: the words a file in memory needs; false for a record length
// below 1 of a type with fixed records (error 6).
bool Opener::memory_size() {
  if (lenrec_ >= 1) {
    memsize_ = lenrec_ * numrec_;
    return true;
  }
  switch (type_) {
    case ftype::SUBREAL:
      memsize_ = 2 * ipar(P::LBUFSR);
      return true;
    case ftype::SUBINT:
      memsize_ = 2 * ipar(P::LBUFSI);
      return true;
    case ftype::SUBVEC:
      memsize_ = 2 * ipar(P::LBUFSV);
      return true;
    default:
      return false;
  }
}

// Step 12: the file is the caller's array at word offset LU from the pool's
// base; the caller owns it.
int64_t Opener::in_caller_memory() {
  fil_at(fil::MEMKIND, u_) = memkind::CALLER;
  fil_at(fil::BASE, u_) = lu_in_;
  fr8_at(fr8::HIGHWORD, u_) = fr8_at(fr8::ALLOCATED, u_) = double(lenrec_) * double(numrec_);
  trace_unit(" LOCATION............= INCORE");
  return finish();
}

// Steps 13 and 14: a region of the pool named by the first 15 characters of
// the name and the type letter.
Placement Opener::in_pool() {
  const int64_t keep = std::min<int64_t>(namelen_, 15);
  const std::string region_name = std::string(name_, size_t(keep)) + ftype::kTypeLetters[type_ - 1];
  store_name(u_, region_name + '\0');
  fil_at(fil::MEMKIND, u_) = memkind::POOL;
  const double words = double(lenrec_) * double(numrec_);
  bool fits = memsize_ >= 1 && !(words > double(zyk__maxreg_()));
  if (fits) {
    err_detail(4) = integer_data() ? 0 : 1;
    const int64_t lename = int64_t(region_name.size()), stripe = ipar(P::MAXLMD);
    if (integer_data())
      zyk__getimd_(&memsize_, &region_.md1, &region_.md2, &stripe, region_name.c_str(), &lename);
    else
      zyk__getrmd_(&memsize_, &region_.md1, &region_.md2, &stripe, region_name.c_str(), &lename);
    fits = region_.md2 - region_.md1 + 1 >= memsize_;
  }
  if (fits) {
    fil_at(fil::BASE, u_) = region_.md1;
    fr8_at(fr8::ALLOCATED, u_) = double(region_.md2 - region_.md1 + 1);
    fr8_at(fr8::RAWSTART, u_) = 0;
    trace_unit(" LOCATION............= INCORE");
    return Placement::InPool;
  }
  if (ipar(P::INCORE) == 1) {
    const double d3 = words > 2147483647.0 ? 0 : words + 1;
    err_detail(1) = region_.md1;
    err_detail(2) = region_.md2;
    err_detail(3) = int64_t(d3);
    err_detail(4) = integer_data() ? 0 : 1;
    fail(err::MEMORY);
    return Placement::Failed;
  }
  fil_at(fil::MEMKIND, u_) = memkind::DISK;
  if (region_.md2 >= region_.md1) give_back_region();
  return ipar(P::INCORE) == 5 ? Placement::NoFile : Placement::OnDisk;
}

// INCORE 5 without room: no file, the unit is free again and LU is 0.
int64_t Opener::no_file() {
  release_unit();
  *lu_out_ = 0;
  saved_.restore();
  report::write_list_line("zyk__open:Restored IOTYPE to", ipar(P::IOTYPE));
  return 1;
}

void Opener::give_back_region() {
  if (integer_data())
    zyk__retimd_(&region_.md1, &region_.md2);
  else
    zyk__retrmd_(&region_.md1, &region_.md2);
  region_ = Region{};
}

}  // namespace zyk::io
