// The consistency pass after every batch of cards and every set call by
// name: dependent parameters are made to agree, and a change of the memory
// pool is carried out at once.
#include <algorithm>

#include "exec/host/numa.hpp"
#include "exec/update.hpp"
#include "run/dispatch_int.hpp"

namespace {

using namespace zyk;
using namespace zyk::params;

constexpr int64_t kRestart = 0x40;
constexpr int64_t kMaxPerNode = 64;  // CPU threads per NUMA node at most
constexpr int kPrintLevels[] = {P::IPRI, P::IPRA, P::IPRF, P::IPRS, P::IPRMV, P::IPRVV, P::IPRDV};

bool printing() {
  return std::any_of(std::begin(kPrintLevels), std::end(kPrintLevels),
                     [](int k) { return ipar(k) != 0; });
}

// Threads per node after a change of MAXCPU; without NUMA nodes (NUMNOD 0)
// NPNODE is left alone rather than divided by zero. Fewer threads than 65 go
// one per node, over as many nodes as the machine has: thread k runs on node
// k / NPNODE, and a node that does not exist cannot be run on.
void fit_numa_nodes() {
  const int64_t maxcpu = ipar(P::MAXCPU);
  if (maxcpu >= kMaxPerNode + 1) {
    if (ipar(P::NUMNOD) > 0) ipar(P::NPNODE) = std::min(maxcpu / ipar(P::NUMNOD), kMaxPerNode);
  } else {
    const int64_t nodes = std::clamp<int64_t>(maxcpu, 1, numa_nodes_present());
    ipar(P::NUMNOD) = nodes;
    ipar(P::NPNODE) = (maxcpu + nodes - 1) / nodes;
  }
}

}  // namespace

extern "C" void zyk__zykchk_(const int64_t* caller) {
  const int64_t update = zykdat_[dat::UPDATE];
  const bool card = *caller == rid::ZYKSET;
  if (card && (update & upd::GPU) != 0 && dashboard_on())
    for (int64_t page : {3, 4, 5, 6}) dashboard_page(page, 1);

  ipar(P::NBITSP) = std::min(ipar(P::NBITSP), ipar(P::NBITSZ));

  if (numa_in_use()) {
    if ((update & upd::CPU) != 0) fit_numa_nodes();
    if (ipar(P::MDINIT) == 0) ipar(P::MDINIT) = 6;
  }

  if (ipar(P::MNKRND) > 1) {
    ipar(P::ICHUNK) = round_up(ipar(P::ICHUNK), ipar(P::MNKRND));
    ipar(P::NEQDIA) = round_up(ipar(P::NEQDIA), ipar(P::MNKRND));
  }

  // Records and pool regions start on page boundaries for direct I/O and NUMA placement.
  if (ipar(P::IOTYPE) == 2 || numa_in_use()) {
    const int64_t v = std::max({ipar(P::MALIGN), page_words(), ipar(P::LSECTR)});
    ipar(P::LSECTR) = ipar(P::MALIGN) = round_up(v, page_words());
  }

  if ((card || *caller == rid::ZYKIST) && zykdat_[dat::CPTASKS] == 0 && ipar(P::LOGTIM) == 0 &&
      printing())
    ipar(P::LOGTIM) = 1;

  ipar(P::MINDB) = std::min(ipar(P::MINDB), ipar(P::MAXDB));
  ipar(P::MTSIZE) = std::min(ipar(P::MTSIZE), ipar(P::MAXDB));

  if (ipar(P::GPUTLO) >= ipar(P::GPUTHI)) ipar(P::GPUTLO) = ipar(P::GPUTHI) - 10;

  if (dashboard_on()) {
    ipar(P::LOGTIM) |= 1 | 2 | 8;
    dashboard_page(12, 1);
  }

  if ((zykdat_[dat::UPDATE] & upd::MEMORY) != 0) zyk__update_(&kRestart);
}
