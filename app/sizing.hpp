// How the program sizes a problem before it makes it: the order it offers,
// the trial initialisation of the matrix file that accepts or refuses an
// order, and the most solution vectors that fit beside the file. The trial
// is the library's own initialisation run without making the file, so that
// an order it accepts is one the initialisation then takes.
#pragma once

#include <cstdint>

namespace gridranger {

// Words per entry and whether one triangle is stored, of the type MOD 1..5.
struct TypeShape {
  int64_t idtype;
  bool one_triangle;
};
TypeShape type_shape(int64_t mod);

// What a problem is sized by: the pool in force and, with disks, the free
// words of the data directory (0: the problem runs in memory).
struct Sizes {
  explicit Sizes(double disk);
  double words() const { return disk > 0 ? disk : double(maxmd); }
  int64_t maxmd;
  double disk;
};

// A trial initialisation of the matrix file of order N: its record lengths
// and the words of its files; FSIZE 0 when it cannot be set up.
struct Trial {
  int64_t lendia = 0, lenrlu = 0;
  double fsize = 0;
};

// The trial of the full matrix of type MOD and order N: the library's own
// initialisation of the file, run without making it, in the state the
// program's initialisation will find. NEQBIO is the value the run started
// with: when it was 0 a failed trial sets it to 0 again.
Trial try_order(int64_t mod, int64_t n, int64_t neqbio);

// Whether the problem of the trial can be made: the library sets up its
// file, and on disk the data directory holds it (a larger file would fill
// the disk while the factorization writes it).
bool fits(const Trial& trial, const Sizes& sizes);

// The order offered: a dense matrix filling 60 % of the words the problem
// is sized by, lowered until the trial accepts it (0 when none is). The
// trials are no problems of the run: its record of the largest one stays.
int64_t offered_order(int64_t mod, const Sizes& sizes, int64_t neqbio);

// The most solution vectors of order N that fit beside the matrix file of
// the trial; 0 when none does.
int64_t vector_bound(int64_t mod, const Sizes& sizes, int64_t n, const Trial& trial);

}  // namespace gridranger
