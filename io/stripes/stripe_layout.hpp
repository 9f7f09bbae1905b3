// The layout of a striped file, kept in a small description file beside
// its pieces.
//
// Where a striped file's records lie (how many on each volume and, on raw
// devices, where its part of each volume starts) follows from the volume
// fills at the moment the file is made, and those change with every striped
// file opened or closed since. A kept file therefore carries its layout in
// a text file written when the file is made, and a later open places the
// records by it instead of computing them again. The description lies in
// the directory of the piece of queue 0, stripe 0, volume 0; on raw devices,
// where pieces have no directory, in the working directory beside the list
// of devices.
#pragma once

#include <cstdint>
#include <string>

#include "zykdef.hpp"

namespace zyk::io {

struct StripeLayout {
  int64_t nq = 0, ns = 0;
  int64_t nv = 0;           // volumes up to the last one that holds records
  int64_t piece_bytes = 0;  // bytes of one record's piece
  int64_t last_record[fil::STRIPE_MAX] = {};  // last record (1-based) on volume v
  double raw_start[fil::STRIPE_MAX] = {};     // raw devices: first byte of the part on v
};

// What follows the file's name in the name of its description.
inline constexpr const char* kLayoutSuffix = ".layout";

// The path of the description of the striped file NAME (a unit's disk
// name) under IOTYPE; empty when no path could be made (the reason was
// printed).
std::string layout_path(const std::string& name, int64_t iotype);

// Writes L to PATH, replacing a description there as a whole; false when
// it could not be written.
bool write_layout(const std::string& path, const StripeLayout& l);

enum class LayoutRead { Found, Missing, Unreadable };
// Reads the description at PATH into L: Missing when there is none,
// Unreadable when it is not a complete, consistent description.
LayoutRead read_layout(const std::string& path, StripeLayout* l);

// Removes the description at PATH (a missing one is no error).
void remove_layout(const std::string& path);

}  // namespace zyk::io
