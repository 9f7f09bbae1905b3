// Raw devices (IOTYPE 1): the library's files live as regions of a few
// large devices (or large files) named in the list file ZYKRAW of the
// working directory, instead of as operating-system files in directories.
//
// The unstriped device (unit 1) holds every unstriped file as a region of
// the table ZYKDSK, handed out by best fit; the striped devices (unit 2 and
// striped-file slot 0), one per queue, stripe and volume, are filled from
// byte 32768 upwards by the striped files without a table.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// A region of BYTES bytes named NAME (NAMELEN characters, of which the
// first 16 are kept) on the unstriped device. With IEXIST 1 the region that
// starts at START is taken again (a kept file reopened); otherwise the
// best-fitting free region is taken, or one is appended at the end of the
// device, and START receives its start. An address conflict, a wrong name
// or a full table ends the run with error 6.
void zyk__getdsk_(const double* bytes, double* start, const char* name, int64_t namelen);
// Returns the region that starts at START, joining it with free
// neighbours; a region that does not exist or is free ends the run with
// error 13.
void zyk__retdsk_(const double* start);
// Prints the region table (nothing while it is empty).
void zyk__prtdsk_();
}

namespace zyk::io {

// The region table of the unstriped device: regions in address order, each
// starting where the one before it ends, the first at byte 0. A negative
// length is an allocated region of that size, a positive one a free region.
inline constexpr int kMaxRawRegions = 4096;
inline constexpr int kRawNameLen = 16;
struct RawRegionTable {
  double length[kMaxRawRegions];
  double start[kMaxRawRegions];
  char name[kMaxRawRegions][kRawNameLen + 1];
  int64_t count;
};
extern RawRegionTable ZYKDSK;

// The first region of the unstriped device, which no file is given.
inline constexpr double kRawHeaderBytes = 1048576.0;
// The first bytes of every striped device, which no file is given.
inline constexpr double kRawReservedBytes = 32768.0;
// Raw regions are whole numbers of MiB, so that a region start in MB
// names a region exactly.
inline constexpr double kRawRegionUnit = 1048576.0;

// Empties the region table.
void clear_raw_regions();

// Whether the devices are mounted: unit 1 stands for the unstriped device.
bool raw_devices_mounted();
// Mounts the devices listed in ZYKRAW for the parent and for children
// 1..IOKIDS, as the start of the I/O layer or the first raw-device open
// does; a missing or malformed list, a device that cannot be opened or
// units 1 and 2 held by other files end the run.
void mount_raw_devices();
// Closes every descriptor of the mount and frees units 1 and 2. While
// files on the devices are still open the devices stay mounted: their
// transfers use the mount's descriptors.
void unmount_raw_devices();

// The operating-system side of the unstriped raw-device unit U: a region
// of the unstriped device for BYTES (rounded up to whole MiB) named NAME,
// reached through the mount's descriptors (> 0); 0 under NOOPEN (nothing is
// made); -1 when a child's descriptor is missing. Closing returns the region
// unless IFKEEP is set.
int64_t open_raw(int u, const std::string& name, double bytes);
void close_raw(int u, const std::string& name);
// The bytes of unit U's region (0 for a unit without one).
double raw_region_bytes(int u);
// Whether a transfer of NBYTES at device byte BYTEADDR stays inside unit
// U's region; a transfer that would reach a neighbouring region is refused
// (and reported) before any byte moves.
bool raw_transfer_fits(int u, double byteaddr, int64_t nbytes);

}  // namespace zyk::io
