/*
 * ZYKlib: the shared state blocks and entry points as a calling program
 * written in C sees them. Every block is an array of 64-bit words (or of
 * characters) with a fixed layout; words count from 0, characters from 1.
 * Integers are int64_t, reals 8-byte doubles, every argument is passed by
 * reference.
 */
#ifndef ZYKDEFC_H
#define ZYKDEFC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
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

/* Makes the tables of the shared state blocks; MODE is the start option. */
void zyk__inicom_(const int64_t* mode);

/* Registers the calling application's name (LEN passed by value). */
void zyk__zykkvc_(const char* name, int32_t len);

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

/* Word copies and clear. */
void zyk__imove_(const int64_t* src, int64_t* dst, const int64_t* n);
void zyk__rmove_(const double* src, double* dst, const int64_t* n);
void vclr_(double* c, const int64_t* ic, const int64_t* n);

#ifdef __cplusplus
}
#endif

#endif
