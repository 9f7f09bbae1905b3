// The sizing calls from a calling program: the sizing state of a restricted
// start, the kilobytes of a matrix file and of a vector file, the words of
// the files of a full matrix, the sizing calls after a normal start-up, and
// the full start-up that follows a sizing call.
#include <cmath>

#include "files/matrix_init.hpp"
#include "startup_fixture.hpp"
#include "zykdefc.h"

namespace zyk::test {
namespace {

using Names = std::vector<std::string>;

// The settings of a dense matrix of order 1000 in blocks of 336 equations.
void order_1000_settings() {
  ipar(P::MAXCPU) = 8;
  ipar(P::NUMNOD) = 1;
  ipar(P::IPRI) = 0;
}

TEST(Sizing, KilobytesInTheSizingState) {
  printed(zykikb_);
  EXPECT_EQ(startup_state(), 0);
  EXPECT_EQ(ipar(P::NOOPEN), 1);
  EXPECT_EQ(ipar(P::INCORE), 0);
  order_1000_settings();
  const int64_t full = -1, n = 1000, real = 1, sym = 1;
  int64_t kbdisk = -1, kbmem = -1;
  const std::string out = printed([&] { zykmkb_(&full, &n, &real, &sym, &kbdisk, &kbmem); });
  EXPECT_EQ(kbdisk, 5304);  // 113152 words a record, 6 records
  EXPECT_EQ(kbmem, 31);     // (1024 + 3009) / 128: {D} in whole sectors
  EXPECT_EQ(startup_state(), 0);
  EXPECT_EQ(ipar(P::NOOPEN), 1);

  const int64_t nt = 2, nv = 64;
  printed([&] { zykvkb_(&n, &nt, &nv, &kbdisk, &kbmem); });
  EXPECT_EQ(kbdisk, 1024);  // 2000 words a vector, in whole sectors of 512 words
  EXPECT_EQ(kbmem, 0);
  EXPECT_EQ(startup_state(), 0);

  // A full start-up now releases what the restricted start holds first.
  calls().clear();
  printed([] {
    const int64_t iopt = 0;
    zykin2_(&iopt);
  });
  EXPECT_EQ(order_of({"update", "semend", "inicom", "memini"}),
            (Names{"update", "semend", "inicom", "memini"}));
  EXPECT_EQ(startup_state(), 5);
  end();
}

// After a normal start-up the file is sized where the initialiser would put
// it: on disk with INCORE 0; held in memory, all of it memory, with INCORE
// 2 and a pool that holds it. INCORE reads 0 after either.
TEST(Sizing, AfterANormalStartUp) {
  start();
  order_1000_settings();
  const int64_t full = -1, n = 1000, real = 1, sym = 2;
  int64_t kbdisk = -1, kbmem = -1;
  printed([&] { zykmkb_(&full, &n, &real, &sym, &kbdisk, &kbmem); });
  EXPECT_EQ(kbdisk, 2 * 5304);
  EXPECT_EQ(kbmem, 31);
  EXPECT_EQ(startup_state(), 5);
  EXPECT_EQ(ipar(P::NOOPEN), 0);
  EXPECT_EQ(ipar(P::INCORE), 0);
  ipar(P::INCORE) = 2;
  printed([&] { zykmkb_(&full, &n, &real, &sym, &kbdisk, &kbmem); });
  EXPECT_EQ(kbdisk, 0);
  EXPECT_EQ(kbmem, 2 * 5304 + 31);
  EXPECT_EQ(ipar(P::NOOPEN), 0);
  EXPECT_EQ(ipar(P::INCORE), 0);
  end();
}

struct Trial {
  int64_t itype, lendia, lenrlu;
  double words;
};

TEST(Sizing, WordsOfTheFilesOfAFullMatrix) {
  start();
  order_1000_settings();
  // [L] (and [U]) of six records, {D} and T of 3009 words; the file store
  // gives the unstriped records whole sectors of 512 words.
  const Trial kTrials[] = {{1, 1024, 113152, 6 * 113152 + 1024 + 3072.0},
                           {2, 1024, 113152, 12 * 113152 + 1024 + 3072.0},
                           {4, 2048, 225792, 6 * 225792 + 2048 + 3072.0}};
  for (const Trial& t : kTrials) {
    SCOPED_TRACE(t.itype);
    const int64_t n = 1000;
    int64_t lendia = 0, lenrlu = 0;
    double words = -1;
    printed([&] { zyk__luasiz(&t.itype, &n, &lendia, &lenrlu, &words); });
    EXPECT_EQ(lendia, t.lendia);
    EXPECT_EQ(lenrlu, t.lenrlu);
    EXPECT_EQ(words, t.words);
    EXPECT_EQ(ipar(P::NOOPEN), 0);
  }
  // Too large for the pool, or no such type: 0.0, the error not kept, and
  // no report (no trace of the block-size selection that found nothing).
  ipar(P::NERROR) = err::WRITE;
  for (int64_t itype : {1, 0, 6}) {
    const int64_t n = itype == 1 ? 1000000000 : 10;
    int64_t lendia = -3, lenrlu = -3;
    double words = -1;
    EXPECT_EQ(printed([&] { zyk__luasiz(&itype, &n, &lendia, &lenrlu, &words); }), "");
    EXPECT_EQ(words, 0.0);
    EXPECT_EQ(lendia, -3);
    EXPECT_EQ(ipar(P::NERROR), err::WRITE);
    EXPECT_EQ(ipar(P::NOOPEN), 0);
  }
  ipar(P::NERROR) = 0;
  end();
}

}  // namespace
}  // namespace zyk::test
