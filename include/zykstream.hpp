// The stream control record of double-buffered streaming and the status
// values of the I/O buffer slot table.
//
// The control record is 20 64-bit words owned by the driver that streams
// records through one or two buffers of a pool region; word k is 0-based (a
// Fortran caller sees CTRL(k+1)).
#pragma once

#include <cstdint>

namespace zyk {

namespace stream {
inline constexpr int WORDS = 20;
inline constexpr int STATE = 0;    // state of buffer b (1, 2) at STATE + b - 1:
                                   //   0 idle, 1 holds records read, 3 write pending,
                                   //   4 read pending; buffer 2 of a single buffer -1
inline constexpr int HANDLE = 2;   // I/O handle of buffer b at HANDLE + b - 1
inline constexpr int NEXTW = 4;    // next record to write
inline constexpr int NEXTR = 5;    // next record to read
inline constexpr int CURRENT = 6;  // current buffer, 1 or 2
inline constexpr int BUFOFF = 7;   // pool offset (real words) of buffer b at BUFOFF + b - 1
inline constexpr int LENREC = 9;   // record length in real words
inline constexpr int LUW = 10;     // unit written, 0 none
inline constexpr int LUR = 11;     // unit read, 0 none
inline constexpr int RECLO = 12;   // lowest record that may be transferred
inline constexpr int RECHI = 13;   // highest record that may be transferred
inline constexpr int NPER = 14;    // records per transfer
inline constexpr int STEP = 15;    // added to NEXTW and NEXTR by each step
inline constexpr int MD1 = 16;     // region as granted (complex units for kind 2)
inline constexpr int MD2 = 17;
inline constexpr int KIND = 18;    // 0 integer, 1 real, 2 complex
inline constexpr int SINGLE = 19;  // 1 when there is one buffer
}  // namespace stream

// Results of the slot-table operations.
namespace slot {
inline constexpr int64_t FOUND = 0;      // slot found or claimed
inline constexpr int64_t IO_FAILED = 1;  // a wait or read failed (IERROR set)
inline constexpr int64_t NONE = 2;       // no slot available
}  // namespace slot

}  // namespace zyk
