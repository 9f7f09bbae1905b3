/* A calling program with the dashboard on, for the test that follows the
 * dashboard's links: it registers under the name it is given (argv[1]),
 * which turns the dashboard on when it is "GridRanger" (for any other name
 * the program sets IWATCH and changes the number of CPU threads, so that
 * the next call restarts them and starts the dashboard), changes a few parameters so that the Parameters page
 * lists them, times a stretch of its own, and factors and solves a small
 * real symmetric system in memory so that the Calls and Performance pages
 * name the library's routines. The pages go to ZYKHTML; ZYKMAN is left as
 * the test set it (unset: the installed manual). */
#include <stdio.h>
#include <string.h>

#include "zykdefc.h"

enum { N = 200 };

static void set(const char* name, int64_t value) { zykist_(name, &value, strlen(name)); }
static int64_t get(const char* name) {
  int64_t value = 0;
  zykigt_(name, &value, strlen(name));
  return value;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  static double row[N], b[N], x[N];
  static int64_t loweq[N];
  int64_t libflg = 0, table[15] = {0}, lua[25] = {0}, lub[10] = {0}, lux[10] = {0}, none[10] = {0};
  const int64_t normal = 0, n = N, one = 1, real = 1, no_rhs = 0, solve_all = 0;

  zyk__zykkvc_(argv[1], (int32_t)strlen(argv[1]));
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&normal, &libflg);
  set("IERROR", 1);
  if (get("IWATCH") == 0) {
    /* Another CPU thread count restarts the threads at the next call, and
     * the restart starts the dashboard that IWATCH asks for. */
    const int64_t maxcpu = get("MAXCPU");
    set("IWATCH", 99);
    set("MAXCPU", maxcpu > 1 ? maxcpu - 1 : 2);
  }
  set("INCORE", 1);
  set("NSUPD", 7);
  set("IMMPCT", 70);

  zykpsh_("SETUP", 5);
  for (int64_t j = 1; j <= N; ++j) loweq[j - 1] = j > 1 ? j - 1 : 1;
  zykpop_("SETUP", 5);
  rsdi_(loweq, &n, "TRI", lua, 3);
  const int64_t start = 0, end = N + 1;
  zykrow_(&start, row, lua);
  for (int64_t i = 1; i <= N; ++i) {
    memset(row, 0, sizeof row);
    row[i - 1] = 4;
    if (i > 1) row[i - 2] = -1;
    zykrow_(&i, row, lua);
  }
  zykrow_(&end, row, lua);
  rsdf_(lua, lua, none, none, &no_rhs);
  for (int i = 0; i < N; ++i) b[i] = 1;
  zykov2_(&n, &real, &one, b, &n, lub);
  zykov2_(&n, &real, &one, x, &n, lux);
  rsds_(lua, lub, lux, &one, &solve_all);
  const int64_t nerror = get("NERROR");
  zykcv_(lub);
  zykcv_(lux);
  zykcm_(lua);
  zykend_();
  if (nerror != 0) fprintf(stderr, "dashboard_run: error %lld\n", (long long)nerror);
  return nerror != 0;
}
