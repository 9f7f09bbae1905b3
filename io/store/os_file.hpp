// The lowest layer of the file store: one operating-system file opened,
// closed, sized, read and written, either by the calling thread (WHO >= 0:
// the parent with IOSYNC > 0 or a CPU worker with its own descriptors) or as
// a task of I/O queue IQUE (WHO = -1).
#pragma once

#include <cmath>
#include <cstdint>

extern "C" {

// Opens FNAME under IEXIST (0 create, the file must not exist; 1 it must
// exist; 2 either), with O_DIRECT when IOTYPE is 2. NBYTES > 0 is the size a
// new file is to have (its end-of-file block is written when IOLAST is set).
// With IFKEEP 0 the name is removed at once (a scratch file). Returns the
// descriptor, -1 when the open failed, 0 while NOOPEN is set.
int64_t zyk__open3(int64_t who, int64_t ique, const char* fname, double nbytes);
// Closes FD; with IFKEEP 0 removes PATH (a missing name is not an error).
void zyk__close3(int64_t who, int64_t ique, const char* path, int64_t fd);
// Moves NBYTES bytes between memory address MEMADDR and byte address BYTEADDR
// of FD; DIR 1 write, 0 read. ITP is the file type of the unit, STRIPE the
// stripe of a striped piece (-1 unstriped), IOTYPE that of the file (2:
// direct-I/O checks and whole blocks). Returns 0 when complete, a task
// handle 1..3999 to wait on, or -1 when it failed.
int64_t zyk__rw3(int64_t who, int64_t ique, int64_t stripe, int64_t fd, int64_t itp,
                 int64_t memaddr, double byteaddr, int64_t nbytes, int64_t dir, int64_t wait,
                 int64_t iotype);
// BYTES := the size of FD in bytes (-1 when it could not be found).
void zyk__fsize3(int64_t who, int64_t ique, int64_t fd, double* bytes);
// Device-property hook of files opened with IOTYPE 1 or 2: reports nothing
// and clears FAILED.
void zyk__ioprop_(const int64_t* fd, int64_t* sector, int64_t* align_disk, int64_t* align_mem,
                  int64_t* max_bytes, const int64_t* option, int64_t* failed);
}

namespace zyk::io {

// The chaining switch of the I/O queues, set by every open: IOFCHK when the
// queues have at least two threads each, else 0.
extern int64_t fcheck;

// The zero block: 262144 zero bytes from a 4096-aligned start, the source of
// end-of-file blocks.
inline constexpr int64_t kZeroBlockBytes = 262144;
const char* zero_block();

// The direct-I/O block in bytes (the page size before the tables are made).
int64_t dio_block_bytes();
// Where the end-of-file block of a new file of SIZE bytes goes: the last
// boundary of a block of B bytes at or below SIZE, but at least B.
inline double end_block_offset(double size, int64_t b) {
  return size <= double(b) ? double(b) : size - std::fmod(size, double(b));
}

// The operations as the calling thread carries them out, shared by the
// direct path and the I/O queues. NODE names the caller in messages.
struct OsTransfer {
  int64_t fd = -1;
  int64_t memaddr = 0;
  double byteaddr = 0;
  int64_t nbytes = 0;
  int64_t dir = 0;         // 1 write, 0 read
  int64_t iotype = 0;      // of the file: 3 (or IREST > 0) syncs every write
  int64_t channel = 0;     // statistics slot: 0 unstriped, queue * NUMSTP + stripe + 1
  int64_t stripe = -1;     // stripe of a striped piece, -1 unstriped
  int64_t itp = 0;         // file type of the unit
  int64_t wait = 1;        // the poster's wait flag
  int64_t min_bytes = -1;  // a read may end at the end of the file after these; -1 all
};
// Returns 0 when every byte moved, -1 otherwise (the failure is printed).
int64_t transfer_now(const OsTransfer& t, int64_t node);
// Opens PATH with FLAGS (mode 0666, the umask applies), calls the property
// hook under IOTYPE 1 or 2 and writes the end-of-file block of a new file of
// SIZE bytes when IOLAST is set; returns the descriptor or -1. ERR receives
// the system error of a failed open() itself, 0 when the open succeeded.
int64_t open_now(const char* path, int flags, double size, int64_t node, int* err);
// open(2) of PATH with FLAGS and the files' mode, again when a signal
// interrupted it (as the transfers are); the descriptor or -1 with errno.
int open_file_retrying(const char* path, int flags);
// Mode of the data files made by the file store: readable and writable as
// far as the user's umask allows, never executable.
inline constexpr int kFileMode = 0666;
// Removes the name of a scratch file (IFKEEP 0) after its open; a failure
// ends the run with error 14.
void remove_scratch_name(const char* path);
// The file size in bytes, -1 on failure.
double size_now(int64_t fd, int64_t node);

}  // namespace zyk::io
