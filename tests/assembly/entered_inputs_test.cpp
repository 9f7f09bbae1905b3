// The segment builders with inputs entered by rows and columns (record kinds
// 1 and 2): the test writes each input's records itself in the entry layout
// (the runs of the entered lines in arrival order, zero-filled to the record
// length), and the piece must equal the dense sum of coefficient x matrix;
// symmetrised nonsymmetric inputs; the inputs the builder refuses.
#include <gtest/gtest.h>

#include <sstream>

#include "exec/text/concat.hpp"
#include "io/store/file_store.hpp"
#include "tests/assembly/assembly_fixture.hpp"

namespace zyk::asmtest {
namespace {

// Two input matrices with integer parts, general (not symmetric), complex
// with non-trivial imaginary parts; the real types take the real part.
cplx M(int input, int64_t r, int64_t c) {
  return {double(input * 100 + 7 * r + c), double(input) + double(r) - 2.0 * double(c)};
}
Dense matrix_of(Ty ty, int input) {
  return [=](int64_t r, int64_t c) -> cplx {
    cplx v = M(input, r, c);
    if (!is_nonsym(ty)) {
      v = M(input, std::min(r, c), std::max(r, c));
      if (ty == Ty::CH && r > c) v = std::conj(v);
    }
    return is_complex(ty) ? v : cplx(v.real());
  };
}

// The value a part stores at (r, c), r < c (the layout expect_piece reads).
cplx stored(Ty ty, bool upper, const Dense& a, int64_t r, int64_t c) {
  if (upper) return a(r, c);
  if (is_nonsym(ty)) return a(c, r);
  if (ty == Ty::CH) return std::conj(a(r, c));
  return a(r, c);
}

enum class Form { Stored, Columns, Rows };  // kind 0, runs by column, runs by row

class EnteredInputs : public Assembly {
 protected:
  void SetUp() override {
    Assembly::SetUp();
    ipar(P::NEQBIO) = 4;
  }

  // Record S of the piece's layout, of form F, for the stored values SV.
  std::vector<double> record(const Piece& p, int64_t s, Form f, const std::vector<int64_t>& list,
                             const std::function<cplx(int64_t, int64_t)>& sv) {
    const int64_t wpv = words(p.ty), c1 = s > 1 ? p.seglst[size_t(s - 2)] + 1 : 1;
    const int64_t c2 = p.seglst[size_t(s - 1)];
    const bool block = p.mfmat == fmt::BLOCK;
    std::vector<double> rec(size_t(p.lenrlu), 0.0);
    int64_t at = 0;
    auto push = [&](int64_t word, cplx v) {
      rec[size_t(word * wpv)] = v.real();
      if (wpv == 2) rec[size_t(word * wpv + 1)] = v.imag();
    };
    auto lo = [&](int64_t c) { return block ? p.irow1 : p.first[size_t(c - 1)]; };
    auto hi = [&](int64_t c) { return block ? std::min(p.irow2, c - 1) : c - 1; };
    switch (f) {
      case Form::Stored:
        // The target's own layout: profile pointers count from the record's
        // first value (1), block pointers from the block's pool offset.
        for (int64_t c = c1; c <= c2; ++c)
          for (int64_t r = lo(c); r <= hi(c); ++r) {
            const int64_t place = block ? p.cp[size_t(c - 1)] + ipar(P::IJSTEP) * r - p.segoff[0] / wpv
                                        : p.cp[size_t(c - 1)] + r - 1;
            push(place, sv(r, c));
          }
        break;
      case Form::Columns:
        for (int64_t c : list)
          if (c >= c1 && c <= c2)
            for (int64_t r = lo(c); r <= hi(c); ++r) push(at++, sv(r, c));
        break;
      case Form::Rows:
        for (int64_t r : list) {
          if (block && (r < p.irow1 || r > p.irow2)) continue;
          for (int64_t c = std::max(c1, r + 1); c <= c2; ++c)
            if (lo(c) <= r) push(at++, sv(r, c));
        }
        break;
    }
    return rec;
  }

  // A file of the piece's records (all its segments, or its one block).
  int64_t file(const std::string& name, const Piece& p, Form f, const std::vector<int64_t>& list,
               const std::function<cplx(int64_t, int64_t)>& sv, bool memory) {
    const int64_t nrec = p.mfmat == fmt::BLOCK ? 1 : int64_t(p.seglst.size());
    int64_t lu = 0;
    EXPECT_EQ(open_unit(name, ftype::LOWER, p.lenrlu, nrec, &lu,
                        memory ? iotest::Where::Pool : iotest::Where::Disk),
              0);
    const int64_t buf = region(p.lenrlu);
    for (int64_t k = 1; k <= nrec; ++k) {
      const int64_t s = p.mfmat == fmt::BLOCK ? p.nseg1 : k;
      const std::vector<double> rec = record(p, s, f, list, sv);
      std::copy(rec.begin(), rec.end(), T() + buf);
      const double addr = double((k - 1) * p.lenrlu + 1);
      int64_t h = 0, wait = 1, mem = buf, n = p.lenrlu;
      EXPECT_EQ(zyk__write_(&lu, &addr, &mem, &n, &h, &wait), 0);
    }
    return lu;
  }

  // The attribute list of an input entered in state ENTRY (0 stored, 1 by
  // rows, 2 nonsymmetric by columns, 4 lower windows) of matrix A, its [L]
  // and (nonsymmetric) [U] files written in the forms that entry leaves.
  std::vector<int64_t> entered(const std::string& name, const Piece& p, Ty ty, int64_t entry,
                               const Dense& a, const std::vector<int64_t>& list, bool memory) {
    std::vector<int64_t> l(lua::WORDS, 0);
    const Form lower = entry == 0 ? Form::Stored : entry == 1 || entry == 3 ? Form::Columns : Form::Rows;
    const Form upper = entry == 0 ? Form::Stored : lower == Form::Columns ? Form::Rows : Form::Columns;
    l[lua::LUNIT] = file(name + "l", p, lower, list,
                         [&](int64_t r, int64_t c) { return stored(ty, false, a, r, c); }, memory);
    l[lua::UUNIT] = is_nonsym(ty) ? file(name + "u", p, upper, list,
                                         [&](int64_t r, int64_t c) { return stored(ty, true, a, r, c); },
                                         memory)
                                  : l[lua::LUNIT];
    l[lua::ISYM] = is_nonsym(ty) ? sym::NONSYMMETRIC : ty == Ty::CH ? sym::HERMITIAN : sym::SYMMETRIC;
    l[lua::ENTRY] = entry;
    l[lua::MFMAT] = p.mfmat;
    l[lua::NUMEQ] = p.n;
    l[lua::LENRLU] = p.lenrlu;
    return l;
  }

  int files_ = 0;
  std::string next_name() { return concat("e", std::to_string(files_++)); }
};

const std::vector<int64_t> kFirst = {1, 1, 2, 1, 3, 6, 7, 4, 9, 5, 8};
const std::vector<int64_t> kSegments = {4, 8, 11};
// The arrival order of the entered lines.
std::vector<int64_t> arrival(int64_t n) {
  std::vector<int64_t> l;
  for (int64_t k = 0; k < n; ++k) l.push_back((5 * k + 3) % n + 1);
  return l;
}

class EnteredSum : public EnteredInputs, public testing::WithParamInterface<Ty> {};

// Two inputs with coefficients (0, 1), (0, 2.5) and (1, 2.5), entered in
// each state, in profile and block storage, [L] and [U] parts.
TEST_P(EnteredSum, PieceIsTheDenseSum) {
  const Ty ty = GetParam();
  const bool cx_coef = is_complex(ty) && ty != Ty::CH;
  const std::vector<int64_t> states =
      is_nonsym(ty) ? std::vector<int64_t>{0, 1, 2} : std::vector<int64_t>{0, 1, 3, 4};
  const std::vector<std::pair<double, double>> coefs = {{0.0, 1.0}, {0.0, 2.5}, {1.0, 2.5}};
  for (int where = 0; where < 3; ++where)
    for (bool upper : {false, true}) {
      if (upper && !is_nonsym(ty)) continue;
      for (int64_t state : states)
        for (auto [c1, c2] : coefs)
          for (bool memory : {false, true}) {
            Piece p = where == 0   ? profile_piece(ty, kFirst, kSegments, 1, 3, false)
                      : where == 1 ? block_piece(ty, 12, 4, 2, 2)
                                   : block_piece(ty, 12, 4, 1, 3);
            const std::vector<int64_t> list = arrival(p.n);
            const Dense a1 = matrix_of(ty, 1), a2 = matrix_of(ty, 2);
            Inputs in;
            for (const Dense* a : {&a1, &a2}) {
              const auto l = entered(next_name(), p, ty, state, *a, list, memory);
              in.luai.insert(in.luai.end(), l.begin(), l.end());
              in.lists.insert(in.lists.end(), list.begin(), list.end());
            }
            in.coef = cx_coef ? std::vector<double>{c1, 0.0, c2, 0.0} : std::vector<double>{c1, c2};
            in.kbuf = region(p.lenrlu, 12345.0);
            std::ostringstream what;
            what << (where == 0 ? "profile" : where == 1 ? "diagonal block" : "off-diagonal block")
                 << " entry state " << state << " coefficients " << c1 << ", " << c2
                 << (memory ? " in memory" : " on disk");
            ASSERT_EQ(build(p, upper, kDiskUnit, 0, in), 0) << what.str();
            expect_piece(p, upper, [&](int64_t r, int64_t c) { return c1 * a1(r, c) + c2 * a2(r, c); },
                         what.str().c_str());
          }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, EnteredSum, testing::Values(Ty::RS, Ty::RN, Ty::CH, Ty::CS, Ty::CN),
                         [](const auto& info) { return std::string(ty_name(info.param)); });

// LUOK set: a nonsymmetric input of coefficient 2 gives a symmetric target
// A + A^T, whatever its entry state; the Hermitian builder never does it.
TEST_F(EnteredInputs, SymmetrisedInputGivesAPlusATranspose) {
  ipar(P::LUOK) = 1;
  for (Ty ty : {Ty::RS, Ty::CS})
    for (int where = 0; where < 3; ++where)
      for (int64_t state : {0, 1, 2}) {
        Piece p = where == 0   ? profile_piece(ty, kFirst, kSegments, 1, 3, false)
                  : where == 1 ? block_piece(ty, 12, 4, 2, 2)
                               : block_piece(ty, 12, 4, 1, 3);
        const Ty input_ty = ty == Ty::RS ? Ty::RN : Ty::CN;
        const Dense a = matrix_of(input_ty, 1);
        const std::vector<int64_t> list = arrival(p.n);
        Inputs in;
        in.luai = entered(next_name(), p, input_ty, state, a, list, false);
        in.lists = list;
        in.coef = ty == Ty::RS ? std::vector<double>{2.0} : std::vector<double>{2.0, 0.0};
        in.kbuf = region(p.lenrlu, 12345.0);
        std::ostringstream what;
        what << "symmetrised, storage " << where << " entry state " << state;
        ASSERT_EQ(build(p, false, kDiskUnit, 0, in), 0) << what.str();
        expect_piece(p, false, [&](int64_t r, int64_t c) { return a(r, c) + a(c, r); },
                     what.str().c_str());
      }
}

// Inputs the builder refuses with error 18 (input and target files do not
// match): an entry list naming a line twice, an entry still open, a slab
// file's entered records in a block build. Nothing is read for them.
TEST_F(EnteredInputs, InconsistentInputsAreError18) {
  struct Case {
    const char* what;
    int64_t entry, mfmat;
    bool repeat;
  };
  const Case cases[] = {{"repeated list entry", 1, fmt::BLOCK, true},
                        {"entry still open", 9 + 1, fmt::BLOCK, false},
                        {"slab file entered by rows", 1, fmt::SLAB, false}};
  for (const Case& c : cases) {
    Piece p = block_piece(Ty::RS, 12, 4, 1, 3);
    std::vector<int64_t> list = arrival(p.n);
    if (c.repeat) list[3] = list[7];
    Inputs in;
    in.luai = entered(next_name(), p, Ty::RS, 1, matrix_of(Ty::RS, 1), list, false);
    in.luai[lua::ENTRY] = c.entry;
    in.luai[lua::MFMAT] = c.mfmat;
    in.lists = list;
    in.coef = {1.0};
    in.kbuf = region(p.lenrlu);
    ipar(P::NERROR) = 0;
    EXPECT_EQ(build(p, false, kDiskUnit, 0, in), 1) << c.what;
    EXPECT_EQ(ipar(P::NERROR), err::MMDIF) << c.what;
    ipar(P::NERROR) = 0;
  }
}

}  // namespace
}  // namespace zyk::asmtest
