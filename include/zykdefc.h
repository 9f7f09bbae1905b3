/*
 * ZYKlib: the shared state blocks and entry points as a calling program
 * written in C sees them. Every block is an array of 64-bit words (or of
 * characters) with a fixed layout; words count from 0, characters from 1.
 * Integers are int64_t, reals 8-byte doubles, every argument is passed by
 * reference. The header serves C from C99 and C++ from C++11, also inside
 * a program's own extern "C" { }. zykerr.h, beside it, names the errors
 * NERROR holds and what each leaves in the detail words (below).
 *
 * Threads: every call comes from the thread that started the library
 * (zyk__zykini_), the parent, except the calls a task that zykpar_ posted
 * may make on the library's worker threads where their comments allow it.
 * A call from any other thread of the program ends the process with error
 * 60 (NOTHREAD), whatever IERROR holds.
 */
#ifndef ZYKDEFC_H
#define ZYKDEFC_H

/* The release of the library, which its banner names (ZYK VERSION 12) and
 * the CMake package ZYK and zyk.pc carry as MAJOR.MINOR.PATCH, and its ABI
 * version, the N of its soname libzyk.so.N: raised only when a program
 * linked with the earlier library would break. The build takes all four
 * from here. */
#define ZYK_VERSION_MAJOR 12
#define ZYK_VERSION_MINOR 0
#define ZYK_VERSION_PATCH 0
#define ZYK_ABI_VERSION   1

#include <stddef.h>
#include <stdint.h>

/* A complex value: two doubles, the real part first. The library takes
 * complex data in one of two spellings of that layout:
 *  - zyk_complex (double _Complex in C, std::complex<double> in C++): the
 *    array F of cndvmm_, and cvconj_, zyax_, zgeadd_ and zgesub_;
 *  - interleaved doubles (double* or void*, the real part of each value
 *    first): every other call, among them the data of zykrow_, zykcol_,
 *    zykput_, zykget_, zykov2_, the arrays of the xxdann_ and xxdex_
 *    calls, the coefficients of xxdaf_, the results of the inner products
 *    (xxdvvm_, xxddvm_), the complex memory calls (zykcmg_ and the others)
 *    and cvmov_, cvran_ and zaxpyc_.
 * An array of zyk_complex goes to the second kind cast to double*. */
#ifdef __cplusplus
/* C++ linkage for the standard header, also inside a caller's extern "C". */
extern "C++" {
#include <complex>
}
typedef std::complex<double> zyk_complex;
extern "C" {
#else
typedef double _Complex zyk_complex;
#endif

/* Sizes of the shared state blocks, in words (characters for the text blocks). */
#define ZYK_I8_WORDS    2048
#define ZYK_R8_WORDS    1536
#define ZYK_CHR_CHARS   12288
#define ZYK_DCH_CHARS   57344
#define ZYK_DAT_WORDS   11264
#define ZYK_DR8_WORDS   12800
#define ZYK_MEM_WORDS   512
#define ZYK_ARGS_WORDS  2560
#define ZYK_POLL_WORDS  2048
#define ZYK_FIL_WORDS   1294336
#define ZYK_FR8_WORDS   27136
#define ZYK_FCH_CHARS   528384
#define ZYK_TST_WORDS   1536
#define ZYK_TSTCHR_CHARS 4096

extern int64_t zyki8_[ZYK_I8_WORDS];     /* integer parameters, copies, state  */
extern double  zykr8_[ZYK_R8_WORDS];     /* real parameters and their copies   */
extern char    zykchr_[ZYK_CHR_CHARS];   /* formats, banner, parameter names   */
extern char    zykdch_[ZYK_DCH_CHARS];   /* work strings, routine names        */
extern int64_t zykdat_[ZYK_DAT_WORDS];   /* integer run-time state             */
extern double  zykdr8_[ZYK_DR8_WORDS];   /* real run-time state                */
extern int64_t zykmem_[ZYK_MEM_WORDS];   /* base addresses of the memory pool  */
extern int64_t zykargs_[ZYK_ARGS_WORDS]; /* task arguments for zykpar_         */
extern int64_t zykpoll_[ZYK_POLL_WORDS]; /* progress words                     */
extern int64_t zykfil_[ZYK_FIL_WORDS];   /* per-unit file tables               */
extern double  zykfr8_[ZYK_FR8_WORDS];   /* per-unit real file data            */
extern char    zykfch_[ZYK_FCH_CHARS];   /* per-unit file names                */
extern int64_t zyktst_[ZYK_TST_WORDS];   /* self-test state                    */
extern char    tstchr_[ZYK_TSTCHR_CHARS];/* self-test keywords and words       */

/* The details of the last error (NERROR, a parameter): the integer words
 * D1..D9 at zykdat_[ZYK_DAT_DETAIL + 1] .. zykdat_[ZYK_DAT_DETAIL + 9], the
 * real words R1..R9 at zykdr8_[ZYK_DR8_DETAIL + 1] .. [ZYK_DR8_DETAIL + 9]. */
#define ZYK_DAT_DETAIL 958
#define ZYK_DR8_DETAIL 511

/* Makes the tables of the shared state blocks; MODE is the start option. */
void zyk__inicom_(const int64_t* mode);

/* Registers the calling application's name (LEN passed by value). */
void zyk__zykkvc_(const char* name, int32_t len);

/* Registers the calling program's 15 user routines (TABLE, in the order of
 * the routine ids 133-147) and binds the run-time libraries; the calling
 * program's initialiser calls it before the start-up. LIBFLG: in, 16 asks
 * for the listing mode; out, 1 + 2 GPU software usable + 4 NUMA library. */
void zyk__zykcso_(int64_t* libflg, const int64_t* table);

/* Starts the library for a run on the calling thread, which becomes the
 * parent; the initialiser calls it after zyk__zykcso_. IOPT 0 a normal
 * start, greater than 0 a restricted start without files (2 and above also
 * without the banner and the system description); LIBFLG as zyk__zykcso_
 * returned it. A call while started only counts. */
void zyk__zykini_(const int64_t* iopt, const int64_t* libflg);

/* Ends the run: the end reports, the stop of every library thread, the
 * return of the memory pool and the semaphores; the integer parameters are
 * cleared and a new start-up may follow. */
void zykend_(void);

/*
 * Parameters. Cards NAME=value are read by zykset_ from the input unit LUINPT
 * (by zyksetc_ from standard input) until a card RETURN or the end of input.
 * The calls by name use the first 6 characters of NAME, in either case; the
 * trailing size_t arguments are the lengths of the character arguments, as a
 * program written in Fortran passes them. A refused request ends the run with
 * error 58 whatever IERROR holds. zykist_ hands a value the parameter stores
 * rounded (MAXMD, GPUBUF) back in IVALUE; zykcgt_ fills VALUE, blank-padded,
 * to its length.
 */
void zykset_(void);
void zyksetc_(void);
void zykist_(const char* name, int64_t* ivalue, size_t name_len);
void zykigt_(const char* name, int64_t* ivalue, size_t name_len);
void zykrst_(const char* name, const double* rvalue, size_t name_len);
void zykrgt_(const char* name, double* rvalue, size_t name_len);
void zykcst_(const char* name, const char* value, size_t name_len, size_t value_len);
void zykcgt_(const char* name, char* value, size_t name_len, size_t value_len);

/*
 * Run services. zyktim_: CPU and wall seconds since start-up and the I/O wait
 * seconds so far. zykpsh_ and zykpop_ bracket a stretch of the calling
 * program under a name of its own in the routine usage summary.
 */
void zyktim_(double* cpu, double* wall, double* iowait);
void zykpsh_(const char* name, size_t name_len);
void zykpop_(const char* name, size_t name_len);

/*
 * Tasks on the library's CPU worker threads, posted by the parent only:
 * zykpar_ posts SUB with NARGS (0 to 16) argument addresses to the next
 * free worker (at most MAXCPU - 1 tasks at once), zykrun_ marks the end of
 * the posts, zykync_ waits until every task posted since the last wait is
 * done. SUB is called with the NARGS addresses as its arguments; it is
 * passed cast to zyk_task_t (or zyk_gpu_task_t), whatever its own
 * parameters are. The argument addresses must lie in zykargs_ or in the
 * memory pool.
 * zykpin_ and zyktop_ enter and leave spin mode. zykone_ and zykall_
 * bracket a section one thread at a time; zykinc_ and zykdec_ raise and
 * lower the user counting semaphore. gpupar_, gpurun_ and gpusyn_ do the
 * same as zykpar_, zykrun_ and zykync_ on the GPU threads: the k-th gpupar_
 * after a gpusyn_ runs on GPU slot k - 1.
 */
typedef void (*zyk_task_t)(void);
typedef void (*zyk_gpu_task_t)(void);
void zykpar_(const int64_t* nargs, zyk_task_t sub, ...);
void zykrun_(void);
void zykync_(void);
void zykpin_(void);
void zyktop_(void);
void zykone_(void);
void zykall_(void);
void zykinc_(void);
void zykdec_(void);
void gpupar_(const int64_t* nargs, zyk_gpu_task_t sub, ...);
void gpurun_(void);
void gpusyn_(void);

/*
 * Memory of the pool for the calling program, named regions of N words
 * (integer, real or complex): after a get, A(IOFF + 1) .. A(IOFF + N) of
 * the caller's base array A is the region (Fortran counting); a return
 * passes the IOFF and N the get left. The local forms (zyk?lg_, zyk?lr_)
 * get MAXCPU copies, one per CPU thread, copy t at A(IOFF + t*N + 1), and
 * round N to the length of one copy.
 */
void zykimg_(int64_t* a, int64_t* ioff, const int64_t* n);
void zykrmg_(double* a, int64_t* ioff, const int64_t* n);
void zykcmg_(double* a, int64_t* ioff, const int64_t* n);
void zykimr_(int64_t* a, const int64_t* ioff, const int64_t* n);
void zykrmr_(double* a, const int64_t* ioff, const int64_t* n);
void zykcmr_(double* a, const int64_t* ioff, const int64_t* n);
void zykilg_(int64_t* a, int64_t* ioff, int64_t* n);
void zykrlg_(double* a, int64_t* ioff, int64_t* n);
void zykclg_(double* a, int64_t* ioff, int64_t* n);
void zykilr_(int64_t* a, const int64_t* ioff, const int64_t* n);
void zykrlr_(double* a, const int64_t* ioff, const int64_t* n);
void zykclr_(double* a, const int64_t* ioff, const int64_t* n);

/*
 * Record I/O on a unit of the library (a vector file, a submatrix part or
 * any other file the library opened): N words of A written or read at the
 * integer word address IADR, the real word address DADDR (files may exceed
 * 2**31 words) or the unit's sequential position, which every transfer
 * moves to its end. Word addresses count from 1. A must lie in the memory
 * pool and holds 8-byte words: integers for the integer file types, reals
 * (complex values as pairs) otherwise. zykeek_ and zykek8_ set the
 * sequential position; an address of 0 or less rewinds, and a disk file then
 * counts as empty. Errors: 7 on writing, 8 on reading or positioning (also
 * beyond the highest word written + 1), 43 for the transfers after a
 * restricted start.
 */
void zykwrt_(const int64_t* lu, const int64_t* iadr, const void* a, const int64_t* n);
void zykwr8_(const int64_t* lu, const double* daddr, const void* a, const int64_t* n);
void zykswr_(const int64_t* lu, const void* a, const int64_t* n);
void zykred_(const int64_t* lu, const int64_t* iadr, void* a, const int64_t* n);
void zykrd8_(const int64_t* lu, const double* daddr, void* a, const int64_t* n);
void zyksrd_(const int64_t* lu, void* a, const int64_t* n);
void zykeek_(const int64_t* lu, const int64_t* iadr);
void zykek8_(const int64_t* lu, const double* daddr);

/*
 * File objects. The calling program owns the attribute lists: LUX (10
 * words) of a vector file, LUS (25 words) of a submatrix file, LUA (25
 * words) of a matrix file. NAME is the file name, its length passed last.
 * IEXIST 0 creates the files, 1 or 2 reopens those of an earlier run that
 * the list describes; INCORE places them (0 disk, 1 memory, 2 memory or
 * else disk). An error ends the run, or returns with NERROR set when IERROR
 * is set; a call that fails leaves none of the files it opened open.
 */
/* Opens a vector file of NV vectors of N entries of type NT (1 real,
 * 2 complex). */
void zykov_(const int64_t* n, const int64_t* nt, const int64_t* nv, const char* name,
            int64_t* lux, size_t name_len);
/* A vector file whose data are the caller's array A(LDA, NV); A must be
 * 8-byte aligned and stay in place until the file is closed. */
void zykov2_(const int64_t* n, const int64_t* nt, const int64_t* nv, const double* a,
             const int64_t* lda, int64_t* lux);
void zykcv_(int64_t* lux);
/* Opens a submatrix file of NUMREC elements: record lengths LENR (element
 * matrices), LENI (equation lists), LENV (NUMV element vectors, no part
 * when NUMV is 0); a length below 0 gives variable records of at most its
 * magnitude, 0 variable records of any length. */
void zykos_(const int64_t* lenr, const int64_t* leni, const int64_t* lenv, const int64_t* numv,
            const int64_t* numrec, const char* name, int64_t* lus, size_t name_len);
void zykcs_(int64_t* lus);
/* Vector assembly: the element vectors of the NSUB submatrix files of the
 * table LUS (lists 25 words apart) added into the vectors of LUX2, starting
 * from the vectors of LUX1 (word 0 of LUX1 0: from zero). */
void rsdav_(const int64_t* lux1, const int64_t* lus, const int64_t* nsub, const int64_t* lux2);
void csdav_(const int64_t* lux1, const int64_t* lus, const int64_t* nsub, const int64_t* lux2);
/* Vector-file arithmetic: IOPT 0 norm of X, 1 X := X + IALPHA*Y, 2 compare
 * X with Y, 3 X := Y; A receives the norm INORM (0 largest, 1 sum,
 * 2 Euclidean) of the terms over all vectors. */
void zykvan_(const int64_t* lux, const int64_t* ialpha, const int64_t* luy, const int64_t* inorm,
             double* a, const int64_t* iopt);
/* General file multiply: C = op(A)*B, or D +/- op(A)*B as IACCUM is positive
 * or negative, for every pair of library files that has a product: a matrix
 * or submatrix file A times the vector file B into the vector file C (OP
 * "N"), vector files A and B into the vector file C (OP "N", "T" or "C"),
 * or the stored blocks and diagonal of a block- or slab-format matrix file
 * C formed from the vector files A and B (OP "T" or "C"). OP is upper case;
 * D is read only when IACCUM is not 0 and is a file of C's kind. */
void zykmm_(int64_t* c, int64_t* d, const int64_t* iaccum, const char* op, int64_t* a, int64_t* b,
            size_t op_len);
/* Element triple products, N in 1..32: S += W*B'*D*B (upper triangle packed
 * by columns) and S += W*A'*D*C (M by M by columns). */
void rsdwtp_(const double* w, const double* b, const double* d, double* s, const int64_t* n,
             const int64_t* m);
void rndwtp_(const double* w, const double* a, const double* d, const double* c, double* s,
             const int64_t* n, const int64_t* m);
/* Element Jacobians at one integration point: the determinant of the
 * 2 x 2 (3 x 3) Jacobian sum over NN nodes of DN(:, i)*XY(:, i)', and for
 * ICHECK 1 (any value but 0 and 2) a positive, for ICHECK 2 any nonzero
 * determinant the global derivatives DXY(:, i) = inv(J)*DN(:, i) of the N
 * shape functions; ICHECK 0 computes the determinant only. testj2_ and
 * testj3_ are reference forms with the arithmetic arranged apart. */
double rsdj2_(const double* dn, const int64_t* n, const double* xy, const int64_t* nn,
              const int64_t* icheck, double* dxy);
double rsdj3_(const double* dn, const int64_t* n, const double* xyz, const int64_t* nn,
              const int64_t* icheck, double* dxyz);
double testj2_(const double* dn, const int64_t* n, const double* xy, const int64_t* nn,
               const int64_t* icheck, double* dxy);
double testj3_(const double* dn, const int64_t* n, const double* xyz, const int64_t* nn,
               const int64_t* icheck, double* dxyz);
/* The element-kernel self-test: a dialogue on standard input (feinpt_ reads
 * the test parameters until GO), the Jacobians and triple products checked
 * after each GO; QUIT or the end of input ends the run. */
void fetest_(void);
void feinpt_(const int64_t* maxnode, const int64_t* maxshap, const int64_t* maxm, int64_t* node,
             int64_t* shap, int64_t* key, double* w, int64_t* n, int64_t* m, int64_t* nsum,
             int64_t* test, int64_t* loop, int64_t* print);
/* Profile utilities. zykbw_: the tallest column MAXBW, the mean column
 * height AVGBW and the effective bandwidth EFFBW of the profile LOWEQ of
 * NEQ equations. zykpf_: renumbers the equations of the NUMSF submatrix
 * files of the table LUS by NEWNUM(1..MAXEQ) (MAXEQ 0: numbers kept, NUMEQ
 * given), rewrites their equation lists and returns the profile LOWEQ of
 * the NUMEQ equations. zykwf_: numbers the equations that IFLAG(1..NEQ)
 * selects in reverse order of their last appearance in the records of LUS,
 * rewrites the lists and returns LOWEQ and NUMEQ. */
void zykbw_(const int64_t* loweq, const int64_t* neq, double* maxbw, double* avgbw,
            double* effbw);
void zykpf_(const int64_t* lus, const int64_t* numsf, int64_t* newnum, const int64_t* maxeq,
            int64_t* loweq, int64_t* numeq);
void zykwf_(const int64_t* lus, int64_t* iflag, const int64_t* neq, int64_t* loweq,
            int64_t* numeq);
/* Opens a matrix file with the structure of LUAIN (new, empty), or with
 * IEXIST set reopens the files that LUAOUT describes. */
void zykom_(const int64_t* luain, const char* name, int64_t* luaout, size_t name_len);
void zykcm_(int64_t* lua);
/* Create the matrix file of a profile: LOWEQ(j) is the lowest row coupled
 * to equation j (LOWEQ(1) = -1: a full matrix), NEQ the order. rsdi_ real
 * symmetric, rndi_ real nonsymmetric, chdi_ complex Hermitian, csdi_
 * complex symmetric, cndi_ complex nonsymmetric. With IEXIST set they
 * reopen the files that LUA describes. */
void rsdi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t name_len);
void rndi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t name_len);
void chdi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t name_len);
void csdi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t name_len);
void cndi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t name_len);
/* A matrix file of profile storage laid over the caller's dense array
 * A(LDA, NEQ) (complex values as pairs), which it rearranges in place and
 * which the factor then overwrites: rsdann_ real symmetric, rndann_ real
 * nonsymmetric, chdann_ complex Hermitian, csdann_ complex symmetric,
 * cndann_ complex nonsymmetric. A must stay in place while the file is
 * open. */
void rsdann_(double* a, const int64_t* lda, const int64_t* neq, int64_t* lua);
void rndann_(double* a, const int64_t* lda, const int64_t* neq, int64_t* lua);
void chdann_(double* a, const int64_t* lda, const int64_t* neq, int64_t* lua);
void csdann_(double* a, const int64_t* lda, const int64_t* neq, int64_t* lua);
void cndann_(double* a, const int64_t* lda, const int64_t* neq, int64_t* lua);
/* Window entry: rows IROW1.. and columns JCOL1.. of the file LU (for a
 * vector file: equations and vectors), NROW by NCOL values of the caller's
 * array A(LDA, *), complex values as pairs; the window is cut to the file.
 * zykput_ writes, zykget_ reads (vector files only). IROW1 <= 0 starts,
 * above the file's NEQ ends. Window calls on vector files may come from
 * worker threads. */
void zykput_(const int64_t* lu, const int64_t* nrow, const int64_t* ncol, const int64_t* irow1,
             const int64_t* jcol1, const double* a, const int64_t* lda);
void zykget_(const int64_t* lu, const int64_t* nrow, const int64_t* ncol, const int64_t* irow1,
             const int64_t* jcol1, double* a, const int64_t* lda);
/* Row and column entry into a matrix file made by one of the above: I <= 0
 * starts (negative: synchronous writes, data calls from worker threads
 * allowed), 1..NEQ gives row (column) I in A(1..NEQ), above NEQ ends. */
void zykrow_(const int64_t* irow, const double* a, int64_t* lua);
void zykcol_(const int64_t* icol, const double* a, int64_t* lua);
/* Assemble and factor. The matrix is the sum of COEF(i) times the NUMAI
 * input matrix files of the table LUAI (lists 25 words apart, complex
 * coefficients as pairs), the element submatrix files of LUS and, with the
 * parameter MDATAU 2, the values the calling program's block or slab
 * routines give (below); it is saved into LUAO when LUAO(0) is not 0 and
 * factored into LUF when LUF(0) is not 0, the NRHS right-hand sides of LUX
 * then forward reduced into LUXOUT on the way. xxda_ assembles only, xxdf_
 * factors the file LUA (assembling the routines' values into it when
 * nothing was entered by rows, columns or windows). */
#define ZYK_ASSEMBLE_FACTOR(xx)                                                             \
  void xx##da_(const int64_t* lus, const int64_t* nsub, int64_t* lua);                       \
  void xx##df_(int64_t* lua, int64_t* luf, const int64_t* lux, int64_t* luxout,              \
               const int64_t* nrhs);                                                         \
  void xx##daf_(const int64_t* luai, const double* coef, const int64_t* numai,               \
                const int64_t* lus, const int64_t* nsub, int64_t* luao, int64_t* luf,        \
                const int64_t* lux, int64_t* luxout, const int64_t* nrhs);
ZYK_ASSEMBLE_FACTOR(rs)
ZYK_ASSEMBLE_FACTOR(rn)
ZYK_ASSEMBLE_FACTOR(ch)
ZYK_ASSEMBLE_FACTOR(cs)
ZYK_ASSEMBLE_FACTOR(cn)
#undef ZYK_ASSEMBLE_FACTOR
/* The calling program's block routines (routine ids 133-137, in the table
 * zyk__zykcso_ takes) fill one block of a block-format file: an [L]
 * request gives the lines J1..J2 with the other index I1..I2, a [U]
 * request the lines I1..I2 with the other index J1..J2; the entry of line
 * s and other index o (o < s, o from FIRST(s)) lies at element
 * CP(s) + o*STEP of A (complex entries count as one element), and when
 * I2 = J2 an [L] request also gives the diagonal D(s). Lines of an [L]
 * request hold column s above the diagonal for the symmetric types and
 * row s left of it for the nonsymmetric ones; [U] lines hold column s. */
typedef void zyk_block_routine(double* a, double* d, const int64_t* first, const int64_t* cp,
                               const int64_t* j1, const int64_t* j2, const int64_t* i1,
                               const int64_t* i2, const int64_t* step);
/* Solve A*X = B with a factored matrix file LUA for vectors 1..NV: IOPT 0
 * (or any value but 1 and 2) from LUB into LUX, 1 back substitution of the
 * reduced vectors of LUX in place, 2 forward reduction (and scaling) from
 * LUB into LUX, which is left reduced. */
void rsds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt);
void rnds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt);
void chds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt);
void csds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt);
void cnds_(const int64_t* lua, const int64_t* lub, int64_t* lux, const int64_t* nv,
           const int64_t* iopt);
/* Copy the last N equations of the matrix file LUA, as stored (assembled,
 * or after a factorization with NEQSUB the reduced trailing block), into
 * A(LDA, N), complex values as pairs: A(k, i) is entry (NEQ-N+k, NEQ-N+i).
 * Rows N+1..LDA are left as they are. */
void rsdex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
void rndex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
void chdex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
void csdex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
void cndex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n);
/*
 * Products; IACCUM (a parameter) 0 replaces the result, above 0 adds to it,
 * below 0 subtracts from it. xxdmvm_: vectors 1..NV of the vector file LUX
 * times the assembled matrix file LUA into LUY (or LUZ +/- that, LUZ read
 * only when IACCUM is not 0). xxdsvm_ (rs, ch, cs): the same with the
 * element matrices of the NLUS submatrix files of the table LUS (lists 25
 * words apart), not assembled.
 */
#define ZYK_MATRIX_PRODUCT(xx)                                                                  \
  void xx##dmvm_(int64_t* lua, const int64_t* lux, const int64_t* luy, const int64_t* nv,        \
                 const int64_t* luz);
ZYK_MATRIX_PRODUCT(rs)
ZYK_MATRIX_PRODUCT(rn)
ZYK_MATRIX_PRODUCT(ch)
ZYK_MATRIX_PRODUCT(cs)
ZYK_MATRIX_PRODUCT(cn)
#undef ZYK_MATRIX_PRODUCT
void rsdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux, const int64_t* luy,
             const int64_t* nv, const int64_t* luz);
void chdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux, const int64_t* luy,
             const int64_t* nv, const int64_t* luz);
void csdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux, const int64_t* luy,
             const int64_t* nv, const int64_t* luz);
/* Inner products of vector files into the caller's array F (complex values
 * as pairs): xxdvvm_ F = X'Y (X^H Y for ch), xxddvm_ F = X'DX (X^H D X for
 * ch) or X'DY (rn, cn), D the first vector of the vector file LUD. The
 * symmetric types take NV vectors of each file and return the lower
 * triangle packed by columns; rn and cn take NVX and NVY vectors and return
 * the full NVX x NVY array. */
void rsdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
void chdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
void csdvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv);
void rndvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nvx,
             const int64_t* nvy);
void cndvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nvx,
             const int64_t* nvy);
void rsddvm_(const int64_t* lux, const int64_t* lud, double* f, const int64_t* nv);
void chddvm_(const int64_t* lux, const int64_t* lud, double* f, const int64_t* nv);
void csddvm_(const int64_t* lux, const int64_t* lud, double* f, const int64_t* nv);
void rnddvm_(const int64_t* lux, const int64_t* lud, const int64_t* luy, double* f,
             const int64_t* nvx, const int64_t* nvy);
void cnddvm_(const int64_t* lux, const int64_t* lud, const int64_t* luy, double* f,
             const int64_t* nvx, const int64_t* nvy);
/* The first K vectors of LUX times the K x N array F (by columns, leading
 * dimension K) into the first N
 * vectors of LUY, or LUZ +/- that. */
void rndvmm_(const int64_t* lux, const double* f, const int64_t* luy, const int64_t* k,
             const int64_t* n, const int64_t* luz);
void cndvmm_(const int64_t* lux, const zyk_complex* f, const int64_t* luy, const int64_t* k,
             const int64_t* n, const int64_t* luz);
/* Prints on the print unit LUPR: zykprm_ the matrix file LUA (ISTATE 1
 * before factoring, 2 after); zykprv_ vectors IV1..IV1+NV-1 of the vector
 * file LUX under caption ICAP; zykprf_ the NROW x NCOL array A (ISTORE 1:
 * the lower triangle packed by rows), real for IDTYPE 1, else complex. */
void zykprm_(int64_t* lua, const int64_t* istate);
void zykprv_(const int64_t* lux, const int64_t* iv1, const int64_t* nv, const int64_t* icap);
void zykprf_(const double* a, const int64_t* nrow, const int64_t* ncol, const int64_t* istore,
             const int64_t* idtype);
/* The self-test interpreter: whole tests through the user calls, their
 * commands read from standard input (the test dialogue). */
void zyksub_(void);
void zyksub2_(void);
/* I = I + 1; I = I - 1 returning the new value. Neither locks. */
void zykipp_(int64_t* i);
int64_t zykimm_(int64_t* i);
/* Sizing without files: zykikb_ enters the sizing state; zykmkb_ gives the
 * kilobytes of the matrix file of a profile (T 1 real, else complex),
 * zykvkb_ those of a vector file, on disk and in memory. */
void zykikb_(void);
void zykmkb_(const int64_t* loweq, const int64_t* neq, const int64_t* t, const int64_t* isym,
             int64_t* kbdisk, int64_t* kbmem);
void zykvkb_(const int64_t* n, const int64_t* nt, const int64_t* nv, int64_t* kbdisk,
             int64_t* kbmem);
/* Copies a matrix, vector or submatrix file into new files (LUOUT word 0
 * is 0) or into the matching files of LUOUT. */
void zykcpy_(const int64_t* luin, const char* name, int64_t* luout, size_t name_len);

/* Word copies and clear. */
void zyk__imove_(const int64_t* src, int64_t* dst, const int64_t* n);
void zyk__rmove_(const double* src, double* dst, const int64_t* n);
void vclr_(double* c, const int64_t* ic, const int64_t* n);

/*
 * Vector utilities. Element i (1-based) of a vector V with stride INC is
 * V(1 + (i-1)*INC) for either sign of INC: the walk starts at the first
 * element given. Complex vectors are pairs of doubles (real part first) and
 * their strides count complex elements. A count <= 0 does nothing.
 */
/* C(i) = A(i) */
void vmov_(const double* a, const int64_t* ia, double* c, const int64_t* ic, const int64_t* n);
/* C(i) = A(i), complex */
void cvmov_(const double* a, const int64_t* ia, double* c, const int64_t* ic, const int64_t* n);
/* C(i) = B(i) - A(i): the second operand minus the first */
void vsub_(const double* a, const int64_t* ia, const double* b, const int64_t* ib, double* c,
           const int64_t* ic, const int64_t* n);
/* C = the largest |A(i)|, NC its 1-based index (the first of equal ones);
 * C = 0 and NC = 1 when N <= 0 */
void maxmgv_(const double* a, const int64_t* ia, double* c, int64_t* nc, const int64_t* n);
/* ZY(i) = ZY(i) + ZA * conj(ZX(i)); ZY untouched when ZA = (0, 0) */
void zaxpyc_(const int64_t* n, const double* za, const double* zx, const int64_t* incx,
             double* zy, const int64_t* incy);
/* V(i) = successive values of the library's generator from ISEED, which
 * returns advanced; cvran_ takes two values per complex element */
void vecran_(int64_t* iseed, double* v, const int64_t* inc, const int64_t* n);
void cvran_(int64_t* iseed, double* v, const int64_t* inc, const int64_t* n);
/* C(i) = conj(A(i)); A = C with IA = IC conjugates in place */
void cvconj_(const zyk_complex* a, const int64_t* ia, zyk_complex* c, const int64_t* ic,
             const int64_t* n);
/* Y(i) = DA*X(i), i = 1..N; zyax_ the same for complex ZA, X and Y */
void dyax_(const int64_t* n, const double* da, const double* x, const int64_t* incx, double* y,
           const int64_t* incy);
void zyax_(const int64_t* n, const zyk_complex* za, const zyk_complex* x, const int64_t* incx,
           zyk_complex* y, const int64_t* incy);
/* Dense M x N matrices by columns: C = op(A) + op(B) (xgeadd_) or
 * op(A) - op(B) (xgesub_), op the identity for TRANS 'N' or 'n', else the
 * transpose (xgeadd_ takes only 'T' or 't' besides, other letters are
 * error 63); C may be an operand that is not transposed. */
#define ZYK_MATRIX_ADD(name, T)                                                              \
  void name(const T* a, const int64_t* lda, const char* transa, const T* b, const int64_t* ldb,   \
            const char* transb, T* c, const int64_t* ldc, const int64_t* m, const int64_t* n,   \
            size_t transa_len, size_t transb_len);
ZYK_MATRIX_ADD(dgeadd_, double)
ZYK_MATRIX_ADD(dgesub_, double)
ZYK_MATRIX_ADD(zgeadd_, zyk_complex)
ZYK_MATRIX_ADD(zgesub_, zyk_complex)
#undef ZYK_MATRIX_ADD

#ifdef __cplusplus
}
#endif

#endif
