// Unstriped units on the raw devices: a region of the unstriped device per
// unit, reached through the descriptors of the mount, and the check that
// keeps every transfer inside its unit's region.
#include <cmath>
#include <cstdio>
#include <string>

#include "io/store/file_util.hpp"
#include "io/raw/raw.hpp"
#include "io/store/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;

// The bytes of each unit's region; 0 for a unit without one.
double g_region_bytes[kMaxUnits + 1];

// Forgets the descriptors children 1..KIDS were given of unit U.
void forget_children(int u, int64_t kids) {
  for (int64_t c = 1; c <= kids; ++c) zyk__getfd(u - 1, c, 0, 0, 0, 1);
  if (kids > 0) zyk__packfd();
}

}  // namespace

int64_t open_raw(int u, const std::string& name, double bytes) {
  g_region_bytes[u] = 0;
  if (ipar(P::NOOPEN) != 0) return 0;
  const double size = std::max(1.0, std::ceil(bytes / kRawRegionUnit)) * kRawRegionUnit;
  const bool created = ipar(P::IEXIST) != 1;
  double& start = fr8_at(fr8::RAWSTART, u);
  zyk__getdsk_(&size, &start, name.c_str(), int64_t(name.size()));
  g_region_bytes[u] = size;
  const int64_t kids = zykfil_[fil::IOKIDS_AT_OPEN + u];
  for (int64_t c = 1; c <= kids; ++c) {
    const int64_t d = zyk__getfd(rawdev::UNSTRIPED_UNIT - 1, c, 0, 0, 0, 0);
    if (d <= 0) {
      // A child the mount gave no descriptor could not reach the file:
      // the open fails, and a region it made is given back.
      forget_children(u, c - 1);
      if (created) zyk__retdsk_(&start);
      g_region_bytes[u] = 0;
      return -1;
    }
    zyk__addfd(d, u - 1, c, 0, 0, 0);
  }
  opened_path(u) = name;
  return fil_at(fil::BASE, rawdev::UNSTRIPED_UNIT);
}

void close_raw(int u, const std::string& /*name*/) {
  // A kept file keeps its region until the devices are unmounted; its
  // start in MB is what a later open takes it again by.
  const double start = fr8_at(fr8::RAWSTART, u);
  if (g_region_bytes[u] > 0 && ipar(P::IFKEEP) == 0) zyk__retdsk_(&start);
  g_region_bytes[u] = 0;
}

double raw_region_bytes(int u) { return u >= 1 && u <= kMaxUnits ? g_region_bytes[u] : 0.0; }

bool raw_transfer_fits(int u, double byteaddr, int64_t nbytes) {
  const double first = fr8_at(fr8::RAWSTART, u), end = first + raw_region_bytes(u);
  const double last = byteaddr + double(nbytes);
  if (raw_region_bytes(u) > 0 && byteaddr >= first && last <= end) return true;
  std::printf("zyk__rw2: Transfer outside the raw-device region of ZYK unit %lld.\n", ll(u));
  std::printf("          Bytes of the transfer...=%.0f to %.0f\n", byteaddr, last - 1);
  std::printf("          Bytes of the region.....=%.0f to %.0f\n", first, end - 1);
  return false;
}

}  // namespace zyk::io
