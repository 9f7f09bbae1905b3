// Typed requests, the user memory calls and the address routines.
#include <complex>

#include "exec/memory/memory_calls.hpp"
#include "pool_fixture.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

using Request = void (*)(const int64_t*, int64_t*, int64_t*, const int64_t*, const char*, const int64_t*);
using Return = void (*)(const int64_t*, const int64_t*);

// Makes one typed request with stripe 0 and the name's length without its terminator. The request
// writes both offsets in units of the requested type, so words() on the result counts integers,
// reals or complex numbers rather than pool words.
Region request(Request get, int64_t n, const char* name = "typed") {
  Region r;
  const int64_t stripe = 0, len = int64_t(std::strlen(name));
  get(&n, &r.md1, &r.md2, &stripe, name, &len);
  return r;
}

TEST(TypedRequests, RegionsHaveEvenLengthsAndTypedOffsets) {
  struct Case {
    const char* what;
    Request get;
    Return ret;
    int64_t n;
    int64_t real_words;  // words of the region
    int64_t words;       // MD2 - MD1 + 1 in the request's own unit
  };
  // Seven reals take 8 words because an odd length is rounded up to even, though MALIGN is 1; five
  // complex numbers take 10 words but count as 5 in their own unit.
  const Case cases[] = {
      {"odd real", zyk__getrmd_, zyk__retrmd_, 7, 8, 8},
      {"even integer", zyk__getimd_, zyk__retimd_, 6, 6, 6},
      {"complex", zyk__getcmd_, zyk__retcmd_, 5, 10, 5},
  };
  make_pool({});  // MALIGN 1 shows the words asked for
  get_region(4);  // the typed regions do not start at the pool's start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = ipar(P::MDUSED);
    const Region r = request(c.get, c.n);
    EXPECT_EQ(ipar(P::MDUSED) - before, c.real_words);
    EXPECT_EQ(r.words(), c.words);
    // The split leaves the free rest in the last record, so the region just given is the one
    // before it.
    const RegionRecord& rec = ZYKREG[nreg() - 2];
    // One complex unit covers two table words. Five complex numbers behind the 4 words held get
    // words 4 to 13, reported as 2 to 6: 2 * 2 = 4 and 2 * 6 + 1 = 13.
    const int64_t scale = c.get == zyk__getcmd_ ? 2 : 1;
    EXPECT_EQ(scale * r.md1, rec.md1reg);
    EXPECT_EQ(scale * r.md2 + scale - 1, rec.md2reg);
    // The return may give the end that was asked for.
    const int64_t end = r.md1 + c.n - 1;
    // For seven reals starting at word 4 this end is 10 while the region ends at 11; the return
    // must still free all 8 words, or MDUSED would stay above its earlier value.
    c.ret(&r.md1, &end);
    EXPECT_EQ(ipar(P::MDUSED), before);
  }
}

// A region given short (what was left of the pool) can have an odd length;
// its typed return with the end it was given frees exactly that region.
TEST(TypedRequests, AnOddRegionReturnsWithTheEndItWasGiven) {
  make_pool({});  // MALIGN 1: the table keeps the odd length
  const Region odd = get_region(5, "short");
  ASSERT_EQ(odd.md2 - odd.md1 + 1, 5);
  // This region starts at word 5, right behind the odd one, so a return that rounded 5 words up to
  // 6 would name a word that belongs here.
  const Region after = get_region(4, "after");
  const int64_t before = ipar(P::MDUSED);
  zyk__retrmd_(&odd.md1, &odd.md2);
  EXPECT_EQ(before - ipar(P::MDUSED), 5);
  zyk__retimd_(&after.md1, &after.md2);
  EXPECT_EQ(ipar(P::MDUSED), 0);
}

TEST(TypedRequests, AComplexWordIsTwoRealWords) {
  PoolParams p;
  // An even start is needed because a complex index k stands for words 2k and 2k + 1.
  p.malign = 2;
  make_pool(p);
  const Region c = request(zyk__getcmd_, 4);
  // Both views must start at the same address for the check: z[3] then shares its storage with
  // x[6] and x[7], real part first.
  auto* z = reinterpret_cast<std::complex<double>*>(zykmem_[mem::CBASE]);
  auto* x = reinterpret_cast<double*>(zykmem_[mem::RBASE]);
  for (int64_t k = c.md1; k <= c.md2; ++k) z[k] = {double(k), -double(k)};
  for (int64_t k = c.md1; k <= c.md2; ++k) {
    EXPECT_EQ(x[2 * k], double(k));
    EXPECT_EQ(x[2 * k + 1], -double(k));
  }
}

TEST(TypedRequests, NothingGivenReadsAsNothingInEveryType) {
  make_pool({});
  get_region(1000);
  // With all 1000 words held, each type has to report the same empty pair. Taking 1 and 0 as word
  // offsets and halving them for complex would give a first offset of 0.
  for (Request get : {zyk__getimd_, zyk__getrmd_, zyk__getcmd_}) {
    const Region r = request(get, 1);
    EXPECT_EQ(r.md1, 1);
    EXPECT_EQ(r.md2, 0);
  }
}

TEST(TypedRequests, ANameOfBadLengthEndsTheRun) {
  for (int64_t len : {0, 17}) {
    SCOPED_TRACE(len);
    make_pool({});
    static const char kName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The name is printed up to its 15th character for both lengths, so the expected line stops at
    // O.
    expect_run_ended(
        [len] {
          int64_t md1, md2;
          const int64_t n = 10, stripe = 0;
          zyk__getrmd_(&n, &md1, &md2, &stripe, kName, &len);
        },
        "zyk__getrmd:  0:File name too long\\.\n"
        "zyk__getrmd:  0:File name length = " + std::to_string(len) + "\n"
        "zyk__getrmd:  0:File name = ABCDEFGHIJKLMNO\n");
    EXPECT_EQ(ipar(P::NERROR), err::ARRAY);
    EXPECT_EQ(error_detail(1), int64_t(reinterpret_cast<uintptr_t>(kName)));
    EXPECT_EQ(error_detail(2), 1);
    EXPECT_EQ(error_detail(3), len);
    zyk__memend_();
  }
}

// --------------------------------------------------------------- user calls

struct UserKind {
  const char* what;
  // The count is read-only here, whereas local_get may rewrite it with the distance between the
  // copies.
  void (*get)(double*, int64_t*, const int64_t*);
  void (*ret)(double*, const int64_t*, const int64_t*);
  void (*local_get)(double*, int64_t*, int64_t*);
  void (*local_ret)(double*, const int64_t*, const int64_t*);
  // Pool words in one element: 1 for integer and real, 2 for complex. The tests multiply by it to
  // compare element offsets with the region table.
  int64_t element_words;
  int64_t type;
};

// The integer forms take an int64_t array; the words are the same.
void imgd(double* a, int64_t* i, const int64_t* n) { zykimg_(reinterpret_cast<int64_t*>(a), i, n); }
void imrd(double* a, const int64_t* i, const int64_t* n) { zykimr_(reinterpret_cast<int64_t*>(a), i, n); }
void ilgd(double* a, int64_t* i, int64_t* n) { zykilg_(reinterpret_cast<int64_t*>(a), i, n); }
void ilrd(double* a, const int64_t* i, const int64_t* n) { zykilr_(reinterpret_cast<int64_t*>(a), i, n); }

const UserKind kUserKinds[] = {
    {"integer", imgd, imrd, ilgd, ilrd, 1, 0},
    {"real", zykrmg_, zykrmr_, zykrlg_, zykrlr_, 1, 1},
    {"complex", zykcmg_, zykcmr_, zykclg_, zykclr_, 2, 2},
};

double* pool_array() { return reinterpret_cast<double*>(zykmem_[mem::RBASE]); }

TEST(UserCalls, AGetGivesAOfIoffPlusOneToIoffPlusN) {
  for (const UserKind& k : kUserKinds) {
    SCOPED_TRACE(k.what);
    PoolParams p;
    p.malign = 4;
    make_pool(p);
    double* a = pool_array();
    const int64_t n = 11;
    // A value that no region of this pool can have, so the comparison with the table shows that
    // the call stored ioff.
    int64_t ioff = -7;
    get_region(5);  // the user region does not start at the pool's start
    const int64_t before = ipar(P::MDUSED);
    k.get(a, &ioff, &n);
    // The 5 words held were rounded to 8 by MALIGN 4, so the user region begins at word 8: ioff is
    // 8, or 4 for complex. In one-based numbering its first element is A(ioff+1).
    EXPECT_EQ(ioff * k.element_words, ZYKREG[nreg() - 2].md1reg);
    EXPECT_EQ(zykdat_[dat::ARG_ECHO], 0);
    EXPECT_EQ(zykdat_[dat::ARG_ECHO + 1], int64_t(reinterpret_cast<uintptr_t>(&ioff)));
    EXPECT_EQ(zykdat_[dat::ARG_ECHO + 2], n);
    EXPECT_STREQ(ZYKREG[nreg() - 2].namreg, k.type == 0 ? "USER_INT_DATA" : k.type == 1 ? "USER_R*8_DATA"
                                                                                        : "USER_C*16_DATA");
    const Region words{ioff * k.element_words, (ioff + n) * k.element_words - 1};
    fill_and_check(words, 40);
    EXPECT_EQ(ipar(P::MDUSED) - before, 24 / (3 - k.element_words));  // 12 words, or 24 for 22
    k.ret(a, &ioff, &n);
    EXPECT_EQ(ipar(P::MDUSED), before);
    zyk__retreg(0, 7);
    zyk__memend_();
  }
}

TEST(UserCalls, AGetThatFailsSetsError15AndReturnsWithIerror) {
  struct Case {
    const char* what;
    int64_t n;
  };
  for (const UserKind& k : kUserKinds) {
    for (const Case& c : {Case{"no words", 0}, Case{"more than the pool", 1000}}) {
      SCOPED_TRACE(testing::Message() << k.what << ", " << c.what);
      make_pool({});
      // With IERROR 1 a failing get stores its error and comes back; the same call with IERROR 0,
      // further down, ends the run.
      ipar(P::IERROR) = 1;
      const Region held = get_region(100);
      const int64_t used = ipar(P::MDUSED), records = nreg();
      int64_t ioff = -7;
      ipar(P::NERROR) = 0;
      k.get(pool_array(), &ioff, &c.n);
      EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
      EXPECT_EQ(ioff, -7);
      EXPECT_EQ(error_detail(3), c.n);
      EXPECT_EQ(error_detail(4), k.type);
      if (c.n > 0) {
        // The short region was given: its offsets are reported, then it is
        // given back.
        EXPECT_EQ(error_detail(1) * k.element_words, 100);
        // Words 100 to 999 were free. For complex the two details are 50 and 499, and (499 + 1) *
        // 2 = 1000.
        EXPECT_EQ((error_detail(2) + 1) * k.element_words, 1000);
      } else {
        EXPECT_EQ(error_detail(1), 0);
      }
      EXPECT_EQ(ipar(P::MDUSED), used);
      EXPECT_EQ(nreg(), records);
      ipar(P::IERROR) = 0;
      // The empty pattern matches any output, so this checks the failure status; NERROR is cleared
      // first and must be set again by the child.
      expect_run_ended([&] { k.get(pool_array(), &ioff, &c.n); }, "");
      EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
      zyk__retreg(held.md1, held.md2);
      zyk__memend_();
    }
  }
}

TEST(UserCalls, PerThreadCopiesArePageAlignedStripes) {
  for (const UserKind& k : kUserKinds) {
    SCOPED_TRACE(k.what);
    PoolParams p;
    p.maxmd = 1 << 16;
    p.malign = sysconf(_SC_PAGESIZE) / 8;
    p.lpagew = 0;
    p.mdwhen = 1;
    p.maxcpu = 3;
    make_pool(p);
    ipar(P::LPAGE) = 4096;
    // n goes in as the elements per thread and comes back as the distance between copies: 1
    // becomes 512 words, or 256 complex elements.
    int64_t n = 1, ioff = 0;
    k.local_get(pool_array(), &ioff, &n);
    EXPECT_EQ(n, 512 / k.element_words);
    const RegionRecord& rec = ZYKREG[nreg() - 1];
    EXPECT_EQ(rec.stride, 512);
    // An allocated record keeps its length negative; three stripes of 512 words need at least
    // 1536.
    EXPECT_GE(-rec.lenreg, 3 * 512);
    EXPECT_STREQ(rec.namreg, k.type == 0 ? "LOCAL_INT_DATA" : k.type == 1 ? "LOCAL_R*8_DATA" : "LOCAL_C*16_DATA");
    for (int64_t t = 0; t < 3; ++t) {
      const Region copy{(ioff + t * n) * k.element_words, (ioff + (t + 1) * n) * k.element_words - 1};
      EXPECT_EQ(uintptr_t(pool_word(copy.md1)) % 4096, 0u);
      fill_and_check(copy, t << 40);
    }
    k.local_ret(pool_array(), &ioff, &n);
    EXPECT_EQ(ipar(P::MDUSED), 0);
    EXPECT_EQ(nreg(), 1);
    zyk__memend_();
  }
}

TEST(UserCalls, AMisalignedBaseArrayEndsTheRun) {
  make_pool({});
  char* base = reinterpret_cast<char*>(zykmem_[mem::RBASE]);
  expect_run_ended(
      [base] {
        int64_t ioff = 0;
        const int64_t n = 4;
        zykrmg_(reinterpret_cast<double*>(base + 4), &ioff, &n);
      },
      "zyk__locrck: Real\\*8 address is not aligned\n"
      "zyk__locrck: &rmd\\.\\.\\.=[0-9]+\n"
      "zyk__locrck: offset\\.=4\n");
  EXPECT_EQ(ipar(P::NERROR), err::ALIGN);
  EXPECT_EQ(error_detail(1), zykmem_[mem::RBASE]);
  EXPECT_EQ(error_detail(2), 4);
  EXPECT_EQ(error_detail(3), zykmem_[mem::RBASE] + 4);
  EXPECT_EQ(error_detail(4), 8);
}

// ------------------------------------------------------------ address routines

TEST(Offsets, PlainFormsGiveZeroForAMisalignedAddress) {
  make_pool({});
  char* base = reinterpret_cast<char*>(zykmem_[mem::IBASE]);
  EXPECT_EQ(zyk__locimd_(base + 4), 0);
  EXPECT_EQ(zyk__locrmd_(base + 4), 0);
  EXPECT_EQ(zyk__locimd_(base + 24), 3);
  EXPECT_EQ(zyk__locrmd_(base - 16), -2);
  // 8 bytes are half a complex unit, so the result is 0, the same value the base itself gives; the
  // checking forms tell the two apart.
  EXPECT_EQ(zyk__loccmd_(base + 8), 0);
  EXPECT_EQ(zyk__loccmd_(base + 48), 3);
  EXPECT_EQ(zyk__locick_(base + 24), 3);
  EXPECT_EQ(zyk__loccck_(base + 48), 3);
}

TEST(Offsets, CheckingFormsEndTheRunForAMisalignedAddress) {
  struct Case {
    int64_t (*check)(const void*);
    int64_t off, unit;
    const char* text;
  };
  const Case cases[] = {
      {zyk__locick_, 4, 8, "zyk__locick: Integer address is not aligned"},
      {zyk__locrck_, 12, 8, "zyk__locrck: Real\\*8 address is not aligned"},
      {zyk__loccck_, 8, 16, "zyk__loccck: Complex\\*16 address is not aligned"},
  };
  make_pool({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* x = reinterpret_cast<const char*>(zykmem_[mem::IBASE]) + c.off;
    expect_run_ended([&] { c.check(x); }, c.text);
    EXPECT_EQ(ipar(P::NERROR), err::ALIGN);
    EXPECT_EQ(error_detail(1), zykmem_[mem::IBASE]);
    // The whole distance from the base is stored, not the remainder: the real case gives 12, not
    // 4.
    EXPECT_EQ(error_detail(2), c.off);
    EXPECT_EQ(error_detail(3), int64_t(reinterpret_cast<uintptr_t>(x)));
    EXPECT_EQ(error_detail(4), c.unit);
  }
}

TEST(Offsets, AddressServices) {
  int64_t word = 41;
  const int64_t where = zyk__loc_(&word), v = 42;
  EXPECT_EQ(where, int64_t(reinterpret_cast<uintptr_t>(&word)));
  // The services take the address of a variable that itself holds an address, so where is followed
  // once more to reach word.
  EXPECT_EQ(zyk__value_(&where), 41);
  zyk__adrset_(&where, &v);
  EXPECT_EQ(word, 42);
}

}  // namespace
