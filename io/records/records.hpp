// Record I/O by word address or at a unit's sequential position: the
// library's names of the user record calls, their bodies, the positioning of
// a unit, and the write-behind and read-ahead buffers of a paged unit (a file
// that outgrew memory and lives on disk behind the two buffers of a page
// slot).
//
// Arguments by reference; integers 64-bit; DADDR a real 1-based word
// address. Results are 0, or 1 when an error was found while IERROR is set.
// A is an array of the caller in the memory pool.
#pragma once

#include <cstdint>

#include "zykfil.hpp"

extern "C" {

// The library's names of the user record calls: the same work as zykwrt_,
// zykwr8_, zykswr_, zykred_, zykrd8_ and zyksrd_, with the call's result.
int64_t zyk__zykwrt2_(const int64_t* lu, const int64_t* iadr, const void* a, const int64_t* n);
int64_t zyk__zykwr8_(const int64_t* lu, const double* daddr, const void* a, const int64_t* n);
int64_t zyk__zykswr_(const int64_t* lu, const void* a, const int64_t* n);
int64_t zyk__zykred2_(const int64_t* lu, const int64_t* iadr, void* a, const int64_t* n);
int64_t zyk__zykrd8_(const int64_t* lu, const double* daddr, void* a, const int64_t* n);
int64_t zyk__zyksrd_(const int64_t* lu, void* a, const int64_t* n);

// The write and read bodies: N words of A at DADDR of unit LU; the
// sequential position moves to DADDR + N.
int64_t zyk__zykwrt_(const int64_t* lu, const double* daddr, const void* a, const int64_t* n);
int64_t zyk__zykred_(const int64_t* lu, const double* daddr, void* a, const int64_t* n);
// Positions unit LU at DADDR for sequential transfers (DADDR <= 0 rewinds
// and empties a disk file). On a paged unit MODE 1 places the second buffer
// after the address, any other value before it when there is room.
int64_t zyk__zykeek_(const int64_t* lu, const double* daddr, const int64_t* mode);
// Waits for the transfers of the paged unit LU's buffers and writes back the
// buffers that hold unwritten data; 0 for a unit that is not paged.
int64_t zyk__fflush_(const int64_t* lu);
}

namespace zyk::io {

// The two buffers of page slot C (1..32): their length, the current buffer
// and the rewrite flag, and for buffer b (1, 2) its pool offset, file
// address, state (bufstate::) and I/O handle.
class PageBuffers {
 public:
  explicit PageBuffers(int64_t c) : c_(c) {}
  int64_t length() const { return zykfil_[fil::SLOT_BUFLEN + c_]; }
  int64_t& current() const { return zykfil_[fil::SLOT_CURBUF + c_]; }
  int64_t& rewrite() const { return zykfil_[fil::SLOT_REWRITE + c_]; }
  int64_t& offset(int b) const { return zykfil_[fil::SLOT_BUFOFF + 2 * c_ + b - 1]; }
  int64_t& state(int b) const { return zykfil_[fil::SLOT_STATE + 2 * c_ + b - 1]; }
  int64_t& handle(int b) const { return zykfil_[fil::SLOT_IOHANDLE + 2 * c_ + b - 1]; }
  double& address(int b) const { return zykfr8_[fr8::PAGE_BUFADDR + 2 * c_ + b - 1]; }

 private:
  int64_t c_;
};

// The paged parts of the bodies (unit LU pages through slot C).
int64_t paged_write(int64_t lu, int64_t c, double daddr, const void* a, int64_t n);
int64_t paged_read(int64_t lu, int64_t c, double daddr, void* a, int64_t n);
// Waits for every pending transfer of the buffers of page slot C; the close
// of a scratch file calls it before the buffers go back to the pool.
int64_t settle_page_buffers(int64_t c);

// Word addresses are whole numbers from 1 to 2**53 (the reals that hold
// every whole number up to them).
inline constexpr double kMaxWordAddress = 9007199254740992.0;
inline bool word_address(double daddr) { return daddr >= 1 && daddr <= kMaxWordAddress; }

// Copies N words FROM -> TO, integer or real words by unit U's data.
void copy_record_words(int u, const void* from, void* to, int64_t n);

// Error 7 or 8 of the bodies: D1 = LU, D3 = the pool offset of A, D4 = N,
// D6 = REFUSED (a write whose growth was refused), R1 = DADDR.
int64_t record_error(int nerr, int64_t lu, const void* a, int64_t n, double daddr,
                     int64_t refused = 0);

}  // namespace zyk::io
