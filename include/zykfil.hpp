// Named words of the file tables zykfil_ (64-bit integers), zykfr8_ (reals)
// and zykfch_ (names). The per-unit parts are sections of 4096 words: word
// 4096 s + u is section s of unit u (1..4096).
#pragma once

#include "zykdefc.h"

namespace zyk {

inline constexpr int kMaxUnits = 4096;

namespace fil {
inline constexpr int SECTION = 4096;
// Sections of the per-unit table.
inline constexpr int BASE = 0;      // descriptor key, pool offset or caller offset
inline constexpr int TYPE = 1;      // file type 1-10 (integer types negated), 0 free
inline constexpr int NWRITTEN = 2;  // records written
inline constexpr int NUMREC = 3;    // number of records given at open
inline constexpr int MAXREC = 4;    // largest record written
inline constexpr int LENREC = 5;    // record length in force
inline constexpr int EXTENT = 6;    // extent size in words
inline constexpr int MODE = 7;      // transfer mode: -1 asynchronous, 0 synchronous
inline constexpr int IOTYPE = 8;    // IOTYPE in force at the open
inline constexpr int MEMKIND = 9;   // 0 disk, -1 pool, -3 caller memory, c > 0 paged
inline constexpr int PAGE_SLOTS = 32;          // page slots c = 1..32 of paged files
inline constexpr int SLOT_CURBUF = 40960;      // current buffer (1, 2) of slot c at + c
inline constexpr int SLOT_BUFLEN = 40992;      // buffer length in words of slot c at + c, 0 free
inline constexpr int SLOT_REWRITE = 41024;     // rewrite flag of slot c at + c
inline constexpr int SLOT_BUFOFF = 41055;      // pool offset of buffer b (1, 2) of slot c at + 2c + b - 1
inline constexpr int SLOT_STATE = 41119;       // state of buffer b of slot c at + 2c + b - 1
inline constexpr int SLOT_IOHANDLE = 41183;    // I/O handle of buffer b (1, 2) of slot c at + 2c + b - 1
inline constexpr int NIO = 41248;              // transfers of unit u in flight at + u
inline constexpr int IOKIDS_AT_OPEN = 45344;   // IOKIDS when unit u was opened at + u
inline constexpr int STRIPE_SLOT = 49440;      // striped-file slot + 1 of unit u at + u, 0 unstriped
inline constexpr int STRIPE_NQ = 53537;        // striped-file slot m (0..1023): queues at + m,
inline constexpr int STRIPE_NS = 54561;        //   stripes per queue at + m,
inline constexpr int STRIPE_NV = 55585;        //   volumes at + m,
inline constexpr int STRIPE_BYTES = 56609;     //   bytes of one record's piece at + m, 0 free
inline constexpr int STRIPE_SLOTS = 1024;
inline constexpr int STRIPE_LASTREC = 57633;   //   last record (1-based) on volume v at + 10m + v
inline constexpr int STRIPE_FD = 67873;        //   parent's descriptor of queue q, stripe k,
                                               //   volume v at + 1000m + 100v + 10q + k
inline constexpr int STRIPE_MAX = 10;          // queues, stripes and volumes: at most 10 each
inline constexpr int TSET_SLOT = 1091873;      // transaction set s: slot at + s, -1 free
inline constexpr int TSET_TASK = 1093873;      // task of queue q, stripe k of set s at + 100s + 10q + k
inline constexpr int TSET_COUNT = 2000;
inline constexpr int TSET_HANDLE0 = 4001;      // handle of set s: TSET_HANDLE0 + s
inline constexpr int PAGEFILE_DESC = 1293873;  // descriptor of the pool page file
inline constexpr int PAGEFILE_UNIT = PAGEFILE_DESC;  // the pool's page-file unit, -1 none
inline constexpr int64_t word(int section, int unit) { return int64_t(SECTION) * section + unit; }
}  // namespace fil

namespace fr8 {
inline constexpr int SEQPOS = 0;     // sequential position (1.0 at open)
inline constexpr int HIGHWORD = 1;   // highest word address written
inline constexpr int ALLOCATED = 2;  // words allocated
inline constexpr int RAWSTART = 3;   // byte address of a raw-device region
inline constexpr int PAGE_BUFADDR = 16383;  // file address of buffer b (1, 2) of page slot c at + 2c + b - 1
// Absolute words of the striped files.
inline constexpr int STRIPE_RAWSTART = 16449;  // byte address of slot m's part on raw volume v at + 10m + v
inline constexpr int VOLUME_FILL = 26689;      // bytes allocated on volume v (0..9) at + v
}  // namespace fr8

// File types (the ITYPE of an open) and their letters, appended to the
// caller's name: type t has letter kTypeLetters[t - 1]; type 10 has none.
namespace ftype {
inline constexpr int LOWER = 1, DIAG = 2, UPPER = 3, SEGTAB = 4, VECTOR = 5, SUBREAL = 6,
                     SUBINT = 7, SUBVEC = 8, PAGE = 9, DEVZERO = 10;
inline constexpr int RAWDEV = 11;  // the units of the raw-device mount
inline constexpr char kTypeLetters[] = "LDUTVRISP";
}  // namespace ftype

// The units and the striped-file slot of the raw-device mount (IOTYPE 1).
// The children's descriptors of the devices are kept under the mount's
// units like those of a file (ifile = unit - 1): the unstriped device's
// under unit 1, the striped devices' under unit 2.
namespace rawdev {
inline constexpr int UNSTRIPED_UNIT = 1;  // the device of the unstriped files
inline constexpr int STRIPED_UNIT = 2;    // the striped set, in striped-file slot 0
inline constexpr int STRIPED_SLOT = 0;
inline constexpr int FIRST_FILE_UNIT = 3;  // the lowest unit of a file under IOTYPE 1
}  // namespace rawdev

// Memory kinds (section MEMKIND): where a unit's words live.
namespace memkind {
inline constexpr int64_t DISK = 0, POOL = -1, CALLER = -3;  // c > 0: paged through slot c
}

// States of the two buffers of a page slot (words SLOT_STATE).
namespace bufstate {
inline constexpr int64_t EMPTY = 0;    // holds nothing
inline constexpr int64_t CLEAN = 1;    // holds file data unchanged
inline constexpr int64_t DIRTY = 2;    // holds data not yet written
inline constexpr int64_t WRITING = 3;  // asynchronous write pending
inline constexpr int64_t READING = 4;  // asynchronous read pending
}  // namespace bufstate

inline int64_t& fil_at(int section, int unit) { return zykfil_[fil::word(section, unit)]; }
inline double& fr8_at(int section, int unit) { return zykfr8_[fil::word(section, unit)]; }

}  // namespace zyk
