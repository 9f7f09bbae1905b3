// The operating-system side of a unit: opening, closing, transferring,
// waiting and sizing the operating-system files behind a unit of the file
// table, the paths they get from the directory variables, and the table of
// the descriptors that CPU worker threads (children) hold of them.
//
// A unit opened with IOKIDS > 0 gives children 1..IOKIDS descriptors of
// their own; with IOKIDS = 0 its transfers may not overlap; with IOKIDS < 0
// children use the parent's descriptors. Only the parent opens, closes and
// waits.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// Opens the operating-system file of unit LU named NAME (NAMELEN characters)
// of type ITYPE with NUMREC records of LENREC words (rounded up to a
// multiple of LSECTR and written back) under the current IEXIST. IQSV is the
// queue-stripe-volume code, 0 unstriped. Returns the parent's descriptor
// (> 0), 0 while NOOPEN is set (nothing is made), -1 when it failed,
// zyk::io::kOpenRefused when an existing striped file was found but must
// not be opened (its layout cannot be trusted), zyk::io::kOpenLocked when
// the file is kept and another process holds it (nothing is then open).
int64_t zyk__open2_(const int64_t* namelen, const char* name, int64_t* lenrec,
                    const int64_t* numrec, const int64_t* itype, int64_t* iqsv, const int64_t* lu);
// Closes every operating-system file of unit LU, the children's too.
void zyk__close2_(const int64_t* lu, const char* name, const int64_t* namelen);
// Moves NWORDS words between memory address MEMADDR and word address DADDR
// of unit LU; DIR 1 write, 0 read; IWAIT 1 waits. Returns 0 when complete,
// a handle to wait on, or a negative value when the transfer failed.
int64_t zyk__rw2_(const int64_t* lu, int64_t memaddr, const int64_t* nwords, const double* daddr,
                  const int64_t* dir, const int64_t* iwait);
// Waits for every task of HANDLE and clears it; 0, or the negative status of
// a failed task (HANDLE kept).
int64_t zyk__wait2_(int64_t* handle);
// The size of unit LU in words.
double zyk__fsize2_(const int64_t* lu);
// Reopens every operating-system file of unit LU, the children's
// descriptors too, under the current IOTYPE, keeping the contents; records
// the current IOTYPE as the unit's. A failure ends the run with error 6.
void zyk__copen2_(const int64_t* lu);

// PATH (at least zyk::io::kPathBuffer characters) := the path of the file
// NAME: q = -1 (k = v = -1) in the directory of ZYKDISK, q = -2 in that of
// ZYKPAGE, q, k, v >= 0 in that of ZYKDISKqkv.
void zyk__sfname(const char* name, char* path, int64_t q, int64_t k, int64_t v);

// The children's descriptor table: look up (REMOVE clears the entry's key),
// enter at the end (returns the new count), and close the gaps.
int64_t zyk__getfd(int64_t ifile, int64_t mynode, int64_t ique, int64_t istp, int64_t ivol,
                   int64_t remove);
int64_t zyk__addfd(int64_t fd, int64_t ifile, int64_t mynode, int64_t ique, int64_t istp,
                   int64_t ivol);
void zyk__packfd();
}

namespace zyk::io {

// Room for a directory value, "/" and a name.
inline constexpr int kPathBuffer = 4096 + 2 + 128;

// What zyk__open2_ returns for an existing file that was found but refused,
// and for a kept file that another process holds (file_locks.hpp).
inline constexpr int64_t kOpenRefused = -2;
inline constexpr int64_t kOpenLocked = -3;

// The directory variable of a path: ZYKDISK (q = -1), ZYKPAGE (q = -2) or
// ZYKDISKqkv.
std::string directory_variable(int64_t q, int64_t k, int64_t v);
// The path of NAME in the directory of that variable: its value, "/" and
// NAME; NAME alone when the variable is set but empty (the working
// directory); the variable's name as a directory below the working
// directory when it is unset.
std::string directory_path(const std::string& name, int64_t q, int64_t k, int64_t v);
// The same, except that under IOTYPE 1 (raw devices) every file but the page
// file is called by NAME alone (it names a region of a device).
std::string unit_path(const std::string& name, int64_t q, int64_t k, int64_t v, int64_t iotype);

// The operating-system side of an unstriped unit U (one file): open as
// zyk__open2_ does, and close.
int64_t open_unstriped(int u, const std::string& name, int64_t* lenrec, int64_t numrec,
                       int64_t itype);
void close_unstriped(int u);
// The path unit U's file was opened with (empty when it has none).
std::string& opened_path(int u);

// The path through which the open descriptor FD reaches its file, also when
// the file's name was removed.
std::string fd_path(int64_t fd);
// Whether PATH still names the file open on FD.
bool names_file(const std::string& path, int64_t fd);
// Closes FD of WHO (queue IQUE); with IFKEEP 0 removes PATH, but only while
// it names that file: the name of a scratch file was removed at its open,
// and may since name another file.
void close_os_file(int64_t who, int64_t ique, const std::string& path, int64_t fd);
// A descriptor of its own for child C of the file open on FD (SIZE bytes),
// opened under the current IOTYPE; <= 0 when it could not be opened.
int64_t open_child(int64_t c, int64_t ique, int64_t fd, double size);

}  // namespace zyk::io
