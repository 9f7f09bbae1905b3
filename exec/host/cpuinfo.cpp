// The processor survey and the processor-family report, both read from
// /proc/cpuinfo.
#include "exec/host/cpuinfo.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/host/numa.hpp"
#include "exec/host/proc_file.hpp"
#include "exec/calls/stack.hpp"
#include "exec/text/text.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {

// Turns the text of /proc/cpuinfo into zykcpu and zykcpus, and separately prints a family report
// from the same file. zyk__cpuhw_ calls survey_processors, which splits each line and hands it to
// survey_line; a SurveyState remembers the current processor, because only the "processor" line
// names it. The totals and, with hyperthreading, the count of twins follow after the last line,
// and the result becomes MAXCPU. The survey clears the NOCORE mask, so zyk__nocore_ has to run
// after it. zyk__pinfo uses neither global and reads the file again for itself.
CpuSummary zykcpu;
CpuRecord zykcpus[kMaxProcessors];
HostPaths host_paths;

// Can work in place because out never runs ahead of in. A leading run also shrinks to one blank
// instead of vanishing, and the out == text test keeps out[-1] from reading before the buffer.
// Tabs are left alone.
void reduce_blanks(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in)
    if (*in != ' ' || out == text || out[-1] != ' ') *out++ = *in;
  *out = '\0';
}

bool split_proc_line(char* line, char** key, char** value) {
  // The first colon separates, so later colons stay in the value. A key with nothing after its
  // colon yields an empty string, not a null pointer.
  char* sep = std::strchr(line, ':');
  if (sep == nullptr) return false;
  *sep = '\0';
  for (char* end = sep; end > line && (end[-1] == '\t' || end[-1] == ' ');) *--end = '\0';
  char* v = sep + 1;
  while (*v == ' ' || *v == '\t') ++v;
  *key = line;
  *value = v;
  return true;
}

namespace {

// Matches by prefix, so a longer key that begins with the same characters is accepted too.
bool has_key(const char* key, const char* prefix) {
  return std::strncmp(key, prefix, std::strlen(prefix)) == 0;
}

// Running state of the survey while /proc/cpuinfo is read.
struct SurveyState {
  int p = 0;             // processor the lines belong to
  int highest = -1;      // highest processor number seen
  int highest_pid = -1;  // highest physical id seen
  int siblings0 = 0, cores0 = 0;
  double mhz0 = 0, high = 0, low = 1048576;
  bool record_ok() const { return p >= 0 && p < kMaxProcessors; }
};

// Expects processor 0 first in the file, since its siblings, cores and clock are the yardstick for
// the uniform flags and the clock range.
void survey_line(SurveyState& st, CpuSummary& s, const char* key, const char* value) {
  const long v = std::strtol(value, nullptr, 10);
  if (has_key(key, "processor") || has_key(key, "Processor")) {
    // The upper limit keeps highest + 1 from overflowing an int. A negative number becomes -1,
    // which record_ok() rejects.
    st.p = int(std::clamp<long>(v, -1, 1L << 30));
    if (st.p >= 0) st.highest = std::max(st.highest, st.p);
  } else if (has_key(key, "siblings")) {
    if (st.p == 0)
      st.siblings0 = int(v);
    else if (v != st.siblings0)
      s.siblings_uniform = 0;
  } else if (has_key(key, "cpu cores")) {
    if (st.p == 0)
      st.cores0 = int(v);
    else if (v != st.cores0)
      s.cores_per_socket_uniform = 0;
  } else if (has_key(key, "model name")) {
    if (st.p == 0) std::snprintf(s.model_name, sizeof s.model_name, "%s", value);
  } else if (has_key(key, "cpu MHz")) {
    const double mhz = std::strtod(value, nullptr);
    if (st.p == 0)
      st.mhz0 = mhz;
    else if (st.p > 0) {
      st.high = std::max(st.high, mhz);
      st.low = std::min(st.low, mhz);
    }
  } else if (has_key(key, "physical id")) {
    if (st.record_ok()) zykcpus[st.p].physical_id = int32_t(v);
    // Physical ids 0, 0, 1, 1 give 2 sockets, and so do 0, 1, 0, 1. The count relies on new ids
    // turning up in rising order.
    if (v > st.highest_pid) {
      ++s.sockets;
      st.highest_pid = int(v);
    }
  } else if (has_key(key, "core id")) {
    if (st.record_ok()) zykcpus[st.p].core_id = int32_t(v);
  }
  if (st.record_ok()) zykcpus[st.p].hyperthread = 0;
  // Runs again after each line of processor 0, because its siblings, cores and clock arrive on
  // separate lines; the last run leaves the complete values. Later processors skip the block, so
  // the flags they clear stay cleared.
  if (st.p == 0) {
    s.cores_per_socket = st.cores0;
    s.siblings_per_socket = st.siblings0;
    s.cores_per_socket_uniform = s.siblings_uniform = 1;
    s.hyperthreading = st.siblings0 > st.cores0 ? 1 : 0;
    st.high = st.low = st.mhz0;
  }
}

// With hyperthreading, a processor is a hyperthread when an earlier one has
// the same physical and core id; MAXCPU counts the cores only when every
// hyperthread is numbered after every core.
int64_t count_hyperthreads(CpuSummary& s) {
  const int n = std::min(s.processors, kMaxProcessors);
  // Processor 0 has no earlier twin, so it is counted as a core in advance and the loop starts at
  // 1.
  s.cores = 1;
  s.hyperthreads = 0;
  int last_core = 1;
  for (int j = 1; j < n; ++j) {
    bool twin = false;
    for (int i = 0; i < j && !twin; ++i)
      twin = zykcpus[i].physical_id == zykcpus[j].physical_id && zykcpus[i].core_id == zykcpus[j].core_id;
    if (twin) {
      zykcpus[j].hyperthread = 1;
      ++s.hyperthreads;
      if (s.first_hyperthread == 0) s.first_hyperthread = j;
      s.last_hyperthread = j;
    } else {
      ++s.cores;
      last_core = std::max(last_core, j);
    }
  }
  // Until here the numbers count from 0. Since processor 0 is never a twin, 0 can stand for "none"
  // in the loop.
  if (s.hyperthreads > 0) ++s.first_hyperthread, ++s.last_hyperthread;
  s.last_core = last_core + 1;
  // Cores 0 and 1 with twins 2 and 3 give first_hyperthread 3 and last_core 2, so MAXCPU is the 2
  // cores. With twins 1 and 3 interleaved the values are 2 and 3, and MAXCPU is all 4 processors.
  return s.first_hyperthread == s.last_core + 1 ? s.cores : s.processors;
}

}  // namespace

int64_t survey_processors(const char* path) {
  ProcFile file(path);
  if (!file) return -1;
  CpuSummary& s = zykcpu;
  s = CpuSummary{};  // the caller allows the cores again afterwards
  std::fill(std::begin(zykcpus), std::end(zykcpus), CpuRecord{});
  SurveyState st;
  char* key;
  char* value;
  for (int lines = 0; lines < kCpuinfoMaxLines && file.next();) {
    // Empty lines are passed over before the count, so they do not use up the line limit.
    if (file.line_empty()) continue;
    ++lines;
    if (split_proc_line(file.line(), &key, &value)) survey_line(st, s, key, value);
  }
  // A file without a usable processor line leaves highest at -1 and still counts as one processor.
  s.processors = st.highest + 1 > 0 ? st.highest + 1 : 1;
  s.cores = s.processors;
  s.first_core = 1;
  s.last_core = s.processors;
  int64_t maxcpu = s.processors;
  // From MHz to GHz: 2400 becomes 2.4.
  s.highest_clock = float(st.high * 0.001);
  s.lowest_clock = float(st.low * 0.001);
  s.one_clock = s.highest_clock == s.lowest_clock ? 1 : 0;
  reduce_blanks(s.model_name);
  if (s.hyperthreading == 1) maxcpu = count_hyperthreads(s);
  // MAXCPU is at most the 256 records; processors above are counted only.
  return std::min<int64_t>(maxcpu, kMaxProcessors);
}

}  // namespace zyk

using namespace zyk;

extern "C" void zyk__cpuhw_() {
  InternalCall call(rid::cpuhw);
  const int64_t maxcpu = survey_processors(host_paths.cpuinfo);
  if (maxcpu < 0) {
    std::printf("zyk__cpuhw: %lld = fopen(%s,\"r\")\n", 0LL, host_paths.cpuinfo);
    std::printf("zyk__cpuhw: Could not open %s\n", host_paths.cpuinfo);
    put_field(dch_at(dch::FILENAME), host_paths.cpuinfo, dch::FIELD_LEN);
    raise_error(err::OPEN);
    return;
  }
  ipar(P::MAXCPU) = maxcpu;
  // The survey left the NOCORE mask all zero, under which ibind_choice would refuse every core.
  const int64_t all = -1;
  zyk__nocore_(&all);
}

namespace {

// What the family report notes of one processor.
struct FamilyFields {
  long number = -1;
  std::string family, model;
  long siblings = 0;
};

bool is_family_key(const char* key) { return has_key(key, "cpu family") || has_key(key, "family"); }

// Reads lines of F into the fields of the processor they belong to; CALL is
// made with the fields of each processor when its lines are over. Lines are
// counted against BUDGET, shared by both passes.
template <class Done>
bool read_family_pass(ProcFile& f, int& budget, Done done) {
  FamilyFields cur;
  bool any = false;
  char *key, *value;
  while (f.next()) {
    // Empty lines count here too. A first pass of 6000 lines leaves 4000 for the second. When the
    // budget runs out, the processor being read is still handed to done after the loop.
    if (budget-- <= 0) {
      std::printf("zyk__getcon: Maximum number of input lines=%d exceeded.\n", 10000);
      break;
    }
    if (!split_proc_line(f.line(), &key, &value)) continue;
    if (has_key(key, "processor") || has_key(key, "Processor")) {
      if (any) done(cur);
      // A fresh record keeps a field that the next processor lacks from inheriting the previous
      // one's value, and drops what was read before the first processor line.
      cur = FamilyFields{};
      cur.number = std::strtol(value, nullptr, 10);
      any = true;
    } else if (is_family_key(key)) {
      cur.family = value;
    } else if (has_key(key, "siblings")) {
      cur.siblings = std::strtol(value, nullptr, 10);
    } else if (has_key(key, "model name")) {
      cur.model = value;
    }
  }
  if (any) done(cur);
  return any;
}

}  // namespace

extern "C" void zyk__pinfo(int64_t mode) {
  ProcFile f(host_paths.cpuinfo);
  if (!f) {
    std::printf("zyk__pinfo: fp=%llu = fopen(%s,r)\n", 0ULL, host_paths.cpuinfo);
    std::printf("zyk__pinfo: Could not open %s.\n", host_paths.cpuinfo);
    std::printf("             No processor information provided.\n");
    return;
  }
  int budget = 10000;
  FamilyFields first;
  bool have_first = false, differ = false;
  long last_siblings = 0;
  // Comparing each processor with the first is enough to find a difference. last_siblings is
  // overwritten every time, so the summary line shows the last processor's count.
  read_family_pass(f, budget, [&](const FamilyFields& p) {
    if (!have_first) {
      first = p;
      have_first = true;
    } else if (p.family != first.family || p.siblings != first.siblings || p.model != first.model) {
      differ = true;
    }
    last_siblings = p.siblings;
  });
  if (mode > 0) return;
  if (differ) {
    // The first pass has used up the file, so the second has to start again from the top.
    f.rewind();
    read_family_pass(f, budget, [](const FamilyFields& p) {
      // The copy is needed because p is const. reduce_blanks moves the terminating NUL forward but
      // not the string's size, so the text has to be printed through c_str(), which ends at that
      // NUL.
      std::string model = p.model;
      reduce_blanks(model.data());
      std::printf(" Information for Processor Core.........=%d\n", int(p.number));
      std::printf("    Family..............................=%s\n", p.family.c_str());
      std::printf("    Cores per processor.................=%d\n", int(p.siblings));
      std::printf("    Model NAME..........................=%s\n", model.c_str());
    });
  }
  std::printf(" Family.................................=%s\n", first.family.c_str());
  std::printf(" Cores per processor....................=%d\n", int(last_siblings));
}
