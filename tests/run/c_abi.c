/* A calling program written in C: it sees the shared state blocks of the
 * installed library at their exact sizes and word offsets. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The arrays are declared without a bound, so the compiler knows no size for them; the sizes can
   only be read from the symbol table at run time. */
extern int64_t zyki8_[];
extern double zykr8_[];
extern char zykchr_[];
extern char zykdch_[];
extern int64_t zykdat_[];
extern double zykdr8_[];
extern int64_t zykmem_[];
extern int64_t zykargs_[];
extern int64_t zykpoll_[];
extern int64_t zykfil_[];
extern double zykfr8_[];
extern char zykfch_[];
extern int64_t zyktst_[];
extern char tstchr_[];
void zyk__inicom_(const int64_t* mode);

static int failures = 0;

/* A failed check is printed and counted but does not stop the program, so one run shows every
   mismatch. */
static void check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* dladdr1 with RTLD_DL_SYMENT yields the ELF symbol entry that covers ADDR, and its st_size is the
   size the linker recorded. When the lookup finds no symbol, sym stays NULL and the size check is
   skipped, while the alignment is still tested. */
static void check_block(const void* addr, const char* name, size_t bytes) {
  Dl_info info;
  const ElfW(Sym)* sym = NULL;
  char what[128];
  snprintf(what, sizeof what, "%s is found in the dynamic symbol table", name);
  check(dladdr1(addr, &info, (void**)&sym, RTLD_DL_SYMENT) != 0 && sym != NULL, what);
  if (sym) {
    snprintf(what, sizeof what, "%s has %zu bytes (found %zu)", name, bytes, (size_t)sym->st_size);
    check(sym->st_size == bytes, what);
  }
  snprintf(what, sizeof what, "%s is page aligned", name);
  check(((uintptr_t)addr % 4096) == 0, what);
}

int main(void) {
  /* Sizes are in bytes: 16384 is 2048 words of 8 bytes, the bound of the zero scan below. */
  check_block(zyki8_, "zyki8_", 16384);
  check_block(zykr8_, "zykr8_", 12288);
  check_block(zykchr_, "zykchr_", 12288);
  check_block(zykdch_, "zykdch_", 57344);
  check_block(zykdat_, "zykdat_", 90112);
  check_block(zykdr8_, "zykdr8_", 102400);
  check_block(zykmem_, "zykmem_", 4096);
  check_block(zykargs_, "zykargs_", 20480);
  check_block(zykpoll_, "zykpoll_", 16384);
  check_block(zykfil_, "zykfil_", 10354688);
  check_block(zykfr8_, "zykfr8_", 217088);
  check_block(zykfch_, "zykfch_", 528384);
  check_block(zyktst_, "zyktst_", 12288);
  check_block(tstchr_, "tstchr_", 4096);

  /* Before any call only the print unit is set. */
  check(zyki8_[583] == 6, "LUPR is 6 at load");
  int others_zero = 1;
  for (int w = 0; w < 2048; ++w)
    if (w != 583 && zyki8_[w] != 0) others_zero = 0;
  check(others_zero, "every other word of zyki8_ is 0 at load");

  /* The load-time checks must come before this call, because it fills zyki8_ with the defaults. */
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  check(zyki8_[546] == 10000, "NSPIN (word 546) is 10000");
  check(zyki8_[585] == 11, "LOGTIM (word 585) is 11");
  check(zyki8_[668] == 3, "IPRERR (word 668) is 3");
  check(zyki8_[583] == 6, "LUPR (word 583) is 6");
  /* The copy of a parameter lies 561 words after it: word 546 is repeated at 546 + 561 = 1107. */
  check(zyki8_[546 + 561] == 10000 && zyki8_[585 + 561] == 11 && zyki8_[668 + 561] == 3,
        "the defaults are copied to words 1073-1259");
  /* Index 4209 counts from 0, hence character 4210; the sixth byte compared is the blank after the
     name, so a longer name would not match. */
  check(memcmp(zykchr_ + 4209, "MAXMD ", 6) == 0, "the name of parameter 1 is at character 4210");
  check(zykr8_[520] == 90.0, "CSAFE (zykr8_ word 520) is 90.0");
  check(zykdat_[512] == 66 && zykdat_[513] == 1, "the start-up routine stands on the stack");

  if (failures == 0) printf("C ABI: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
