// The file store at the unit level: every library file is a unit 1..4096
// addressed in 8-byte words from word 1, held in the memory pool, in the
// caller's memory or on disk (one operating-system file of raw native words,
// word w at byte 8 (w - 1), no header).
//
// Arguments are passed by reference except the name lengths; integers are
// 64-bit, word addresses (DADDR) 8-byte reals holding whole numbers. Results
// are 0 on success and 1 when an error was found while IERROR is set (NERROR
// holds it); with IERROR 0 an error ends the run.
#pragma once

#include <cstdint>

extern "C" {

// Opens a unit of file type ITYPE (1..10: L D U T V R I S P and /dev/zero;
// 4 and 7 hold integers) with NUMREC records of LENREC words (LENREC <= 0:
// variable-length records of types 6 to 8). INCORE chooses where: 0 disk,
// 1 the pool (error 15 without room), 2 and 3 the pool or else disk, 4 the
// caller's memory at word offset LU, 5 the pool or else no file (result 1,
// LU 0, NERROR untouched), 6 the physical disk open of the paged unit LU.
// IEXIST: 0 create, 1 the file must exist, 2 either (left 1 when it was
// found, 0 when it was made). LU receives the lowest free unit; LENREC may
// be rounded up and is written back. NAME of NAMELEN characters: a disk file
// is called by NAME up to its first blank, then the type letter.
int64_t zyk__open_(const char* name, const int64_t* itype, int64_t* lenrec, const int64_t* numrec,
                   int64_t* lu, int64_t namelen);
void zyk__openc_(const char* name, const int64_t* itype, int64_t* lenrec, const int64_t* numrec,
                 int64_t* lu, int64_t namelen);
// Closes unit LU (error 13 for a unit that is not open); LU becomes 0.
int64_t zyk__close_(int64_t* lu);

// Transfers of NWORDS words at word address DADDR of unit LU, from or to
// pool word offset MEM, or array A (which must lie in the pool), or record
// IREC (1-based) of LENREC words at offset IOFF (0-based):
// DADDR = (IREC - 1) LENREC + IOFF + 1. IWAIT 1 waits for completion;
// otherwise IOHANDLE receives the handle to wait on (0 when nothing is
// pending). MOVE 0 on a read from a file in memory copies nothing and
// returns in MEM the offset where the words lie.
int64_t zyk__write_(const int64_t* lu, const double* daddr, const int64_t* mem,
                    const int64_t* nwords, int64_t* iohandle, const int64_t* iwait);
int64_t zyk__write2_(const int64_t* lu, const double* daddr, const void* a, const int64_t* nwords,
                     int64_t* iohandle, const int64_t* iwait);
int64_t zyk__write3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                     const int64_t* ioff, const int64_t* mem, const int64_t* nwords,
                     int64_t* iohandle, const int64_t* iwait);
int64_t zyk__write4_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                     const int64_t* ioff, const void* a, const int64_t* nwords, int64_t* iohandle,
                     const int64_t* iwait);
int64_t zyk__read_(const int64_t* lu, const double* daddr, int64_t* mem, const int64_t* nwords,
                   const int64_t* move, int64_t* iohandle, const int64_t* iwait);
int64_t zyk__read2_(const int64_t* lu, const double* daddr, void* a, const int64_t* nwords,
                    const int64_t* move, int64_t* iohandle, const int64_t* iwait);
int64_t zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                    const int64_t* ioff, int64_t* mem, const int64_t* nwords, const int64_t* move,
                    int64_t* iohandle, const int64_t* iwait);
int64_t zyk__read4_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                    const int64_t* ioff, void* a, const int64_t* nwords, const int64_t* move,
                    int64_t* iohandle, const int64_t* iwait);

// Waits for the transfer of IOHANDLE (0 none; 1..3999 a task of I/O queue 0;
// 4001..5999 a transaction set of a striped transfer) and clears it. Parent
// thread only.
int64_t zyk__wait_(int64_t* iohandle);

// Grows unit LU so that word NEWEND fits: 0 grown (or a disk file, which
// grows by being written), 1 not grown (the growth report is printed).
int64_t zyk__extend_(const int64_t* lu, const double* newend);
// Writes zeros from the high word written to the allocated end of a disk
// file and says so on LUPR, naming CALLER (CALLERLEN characters).
int64_t zyk__wrtend_(const int64_t* lu, const char* caller, int64_t callerlen);

// The count of transfers in flight of unit K + 1: raise (returns the new
// count) and lower.
int64_t zyk__incnio(int64_t k);
void zyk__decnio(int64_t k);

// Asks the operating system to start reading NWORDS words from word address
// DADDR of unit LU into its page cache, without waiting: a later read of
// those words then finds them there. Only for an unstriped disk file read
// through the page cache (not raw, not direct I/O), on the parent thread;
// anything else is left alone, and a hint that fails changes nothing.
void zyk__willneed_(const int64_t* lu, const double* daddr, const int64_t* nwords);

// Asks the operating system to start writing to the disk the words of
// NWORDS words from word address DADDR of unit LU that a finished write
// left in its page cache, without waiting for them: a file written once
// and left does not hold all its pages dirty at the end. For the same units
// as zyk__willneed_, on the parent thread; anything else is left alone.
void zyk__writeback_(const int64_t* lu, const double* daddr, const int64_t* nwords);
}

