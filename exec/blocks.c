/*
 * The shared state blocks. They are page aligned and zero at program load,
 * except the print unit LUPR (zyki8_ word 583), which is 6 so that reports
 * made before start-up go to standard output.
 */
#include "zykdefc.h"

#define ZYK_PAGE_ALIGNED __attribute__((aligned(4096)))

ZYK_PAGE_ALIGNED int64_t zyki8_[ZYK_I8_WORDS] = {[583] = 6};
ZYK_PAGE_ALIGNED double  zykr8_[ZYK_R8_WORDS];
ZYK_PAGE_ALIGNED char    zykchr_[ZYK_CHR_CHARS];
ZYK_PAGE_ALIGNED char    zykdch_[ZYK_DCH_CHARS];
ZYK_PAGE_ALIGNED int64_t zykdat_[ZYK_DAT_WORDS];
ZYK_PAGE_ALIGNED double  zykdr8_[ZYK_DR8_WORDS];
ZYK_PAGE_ALIGNED int64_t zykmem_[ZYK_MEM_WORDS];
ZYK_PAGE_ALIGNED int64_t zykargs_[ZYK_ARGS_WORDS];
ZYK_PAGE_ALIGNED int64_t zykpoll_[ZYK_POLL_WORDS];
ZYK_PAGE_ALIGNED int64_t zykfil_[ZYK_FIL_WORDS];
ZYK_PAGE_ALIGNED double  zykfr8_[ZYK_FR8_WORDS];
ZYK_PAGE_ALIGNED char    zykfch_[ZYK_FCH_CHARS];
ZYK_PAGE_ALIGNED int64_t zyktst_[ZYK_TST_WORDS];
ZYK_PAGE_ALIGNED char    tstchr_[ZYK_TSTCHR_CHARS];
