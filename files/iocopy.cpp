// The copy of one unit's records into another: one block move between files
// held in memory, otherwise two buffers through which the read of the next
// record runs while the current one is written.
#include <cstdlib>
#include <utility>

#include "exec/errors/error.hpp"
#include "files/file_calls.hpp"
#include "files/file_objects.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"

namespace zyk::files {
namespace {

// The two record buffers of a copy, one I/O handle each; whatever is still
// in flight when the copy ends (after a failure) is waited for before the
// region goes back.
class CopyBuffers {
 public:
  CopyBuffers(bool integer, int64_t lenrec, int nbuf)
      : region_(integer, lenrec * nbuf, integer ? "IOCOPY_IMD" : "IOCOPY_RMD"),
        mem_{region_.first(), region_.first() + lenrec} {}
  ~CopyBuffers() {
    if (handle_[0] == 0 && handle_[1] == 0) return;
    const ErrorState failure;
    BorrowedParam returns(P::IERROR, 1);
    for (int b = 0; b < 2; ++b) wait(b);
    failure.restore();
  }
  CopyBuffers(const CopyBuffers&) = delete;
  CopyBuffers& operator=(const CopyBuffers&) = delete;

  const PoolRegion& region() const { return region_; }
  int64_t* mem(int b) { return &mem_[b]; }
  int64_t* handle(int b) { return &handle_[b]; }
  // Waits for buffer B's transfer; a failed one is over as well.
  int64_t wait(int b) {
    const int64_t st = handle_[b] != 0 ? zyk__wait_(&handle_[b]) : 0;
    handle_[b] = 0;
    return st;
  }

 private:
  PoolRegion region_;
  int64_t mem_[2];
  int64_t handle_[2] = {0, 0};
};

int64_t copy_records(int64_t lu1, int64_t lu2, int64_t numrec, int64_t lenrec, bool integer) {
  const int nbuf = numrec == 1 ? 1 : 2;
  const int64_t needed = nbuf * lenrec;
  CopyBuffers buf(integer, lenrec, nbuf);
  if (buf.region().words() < needed)
    return raise_error(err::MEMORY, {buf.region().first(), buf.region().last(), needed, integer ? 0 : 1});
  // The output is addressed by its own record length, which the open may
  // have rounded up.
  const int64_t len2 = fil_at(fil::LENREC, int(lu2)) > 0 ? fil_at(fil::LENREC, int(lu2)) : lenrec;
  const int64_t move = 1, nowait = 0, ioff = 0;
  int64_t irec = 1;
  int b = 0;
  if (zyk__read3_(&lu1, &irec, &lenrec, &ioff, buf.mem(b), &lenrec, &move, buf.handle(b), &nowait))
    return 1;
  for (int64_t t = 1; t <= numrec; ++t) {
    if (buf.wait(b) != 0) return 1;
    if (zyk__write3_(&lu2, &t, &len2, &ioff, buf.mem(b), &lenrec, buf.handle(b), &nowait) != 0)
      return 1;
    if (t == numrec) break;
    const int o = 1 - b;
    irec = t + 1;
    if (buf.wait(o) != 0 || zyk__read3_(&lu1, &irec, &lenrec, &ioff, buf.mem(o), &lenrec, &move,
                                        buf.handle(o), &nowait) != 0)
      return 1;
    b = o;
  }
  for (int k = 0; k < nbuf; ++k)
    if (buf.wait(k) != 0) return 1;
  return 0;
}

int64_t iocopy(int64_t lu1, std::string_view name, int64_t* lu2) {
  if (!io::unit_open(lu1)) return raise_error(err::READ, {lu1, 0, 0, 0, 0});
  const int u1 = int(lu1);
  const int64_t lenrec = fil_at(fil::LENREC, u1), numrec = fil_at(fil::NUMREC, u1);
  const int64_t type = fil_at(fil::TYPE, u1);
  const bool in_memory = fil_at(fil::MEMKIND, u1) < 0;
  BorrowedParam incore(P::INCORE, in_memory ? 1 : 0), iexist(P::IEXIST, ipar(P::IEXIST));
  if (*lu2 == 0) {
    int64_t itype = std::abs(type), len = lenrec, nrec = numrec, lu = 0;
    if (zyk__open_(name.data(), &itype, &len, &nrec, &lu, int64_t(name.size())) != 0) return 1;
    *lu2 = lu;
  }
  if (*lu2 == lu1 || numrec <= 0 || lenrec <= 0) return 0;
  if (in_memory && held_in_memory(*lu2)) {
    // One block move; the store grows the output when it is shorter.
    const double first_word = 1;
    int64_t from = memory_base(lu1), words = numrec * lenrec, handle = 0;
    const int64_t wait = 1;
    return zyk__write_(lu2, &first_word, &from, &words, &handle, &wait) != 0 ? 1 : 0;
  }
  return copy_records(lu1, *lu2, numrec, lenrec, type < 0);
}

}  // namespace
}  // namespace zyk::files

extern "C" int64_t zyk__iocopy_(const int64_t* lu1, const char* name, int64_t* lu2,
                                int64_t namelen) {
  return zyk::files::iocopy(*lu1, zyk::files::name_view(name, namelen), lu2);
}
