// The block store of the data entry against the position formula of a
// dense block: element (r, c) at r + NB c (IJSTEP 1), else
// NB IJSTEP (c div IJSTEP) + IJSTEP r + (c mod IJSTEP); runs down a column
// or along a row, turned by TRANS, from every start offset, runs across
// panels included; nothing outside the run is written.
#include <gtest/gtest.h>

#include <vector>

#include "files/row_column_entry.hpp"

namespace zyk::files {
namespace {

int64_t naive_position(int64_t r, int64_t c, int64_t nb, int64_t ijstep) {
  if (ijstep == 1) return r + nb * c;
  return nb * ijstep * (c / ijstep) + ijstep * r + c % ijstep;
}

TEST(BlockStore, EveryRunLandsWhereThePositionFormulaSays) {
  const int64_t nb = 6;
  for (int wpv : {1, 2})
    for (int64_t ijstep : {int64_t(1), int64_t(4), nb})
      for (int64_t kind : {1, 2})
        for (int64_t trans : {1, 0})
          for (int64_t fixed = 0; fixed < nb; ++fixed)
            for (int64_t from = 0; from < nb; ++from)
              for (int64_t len = 0; from + len <= nb; ++len) {
                // I names the fixed line (plus whole blocks: only the
                // offsets within the block count), J the first element.
                const int64_t i = fixed + 1 + 2 * nb, j = from + 1 + nb;
                std::vector<double> x(size_t(wpv * len));
                for (size_t k = 0; k < x.size(); ++k) x[k] = double(k + 1);
                // A last panel narrower than IJSTEP keeps the panel's row stride.
                const int64_t words = ijstep == 1 ? nb * nb : nb * ijstep * ((nb + ijstep - 1) / ijstep);
                std::vector<double> b(size_t(wpv * words), -1.0), want = b;
                const bool down = (kind == 1) == (trans == 1);
                for (int64_t k = 0; k < len; ++k) {
                  // The first element: (from, fixed) for KIND 1, (fixed, from) for KIND 2.
                  const int64_t r0 = kind == 1 ? from : fixed, c0 = kind == 1 ? fixed : from;
                  const int64_t r = down ? r0 + k : r0, c = down ? c0 : c0 + k;
                  if (r >= nb || c >= nb) break;
                  for (int w = 0; w < wpv; ++w)
                    want[size_t(wpv * naive_position(r, c, nb, ijstep) + w)] = x[size_t(wpv * k + w)];
                }
                // Runs that would leave the block along the other index are not asked for.
                const int64_t other = down ? (kind == 1 ? from : fixed) : (kind == 1 ? fixed : from);
                if (other + len > nb) continue;
                if (wpv == 1)
                  zyk__rsbrow_(x.data(), &len, &trans, &i, &j, &kind, &nb, &ijstep, b.data());
                else
                  zyk__csbrow_(x.data(), &len, &trans, &i, &j, &kind, &nb, &ijstep, b.data());
                ASSERT_EQ(b, want) << "wpv " << wpv << " IJSTEP " << ijstep << " KIND " << kind
                                   << " TRANS " << trans << " line " << fixed << " from " << from
                                   << " N " << len;
              }
}

}  // namespace
}  // namespace zyk::files
