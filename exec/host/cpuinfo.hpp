// Processor survey: what /proc/cpuinfo says about the processors, cores,
// sockets and hyperthreads of the machine. The survey sets the default
// thread count MAXCPU; the binding and NUMA routines read the records.
#pragma once

#include <cstdint>

namespace zyk {

inline constexpr int kMaxProcessors = 256;  // records of ZYKCPUS
inline constexpr int kMaskBits = 1024;      // bits of the NOCORE mask and of a CPU mask
inline constexpr int kMaskWords = kMaskBits / 64;
inline constexpr int kModelNameLen = 256;

// ZYKCPU: the processor summary, one per process. Processor numbers of the
// four range fields count from 1.
struct CpuSummary {
  char model_name[kModelNameLen];  // "model name" of processor 0, blank runs reduced
  int32_t processors;              // highest "processor" number + 1
  int32_t cores_per_socket;        // "cpu cores" of processor 0
  int32_t cores_per_socket_uniform;
  float highest_clock;  // GHz after the survey
  float lowest_clock;
  int32_t one_clock;  // 1 when the two clocks are equal
  int32_t sockets;
  int32_t cores;
  int32_t hyperthreads;
  int32_t first_core;
  int32_t first_hyperthread;  // 0 when there is none
  int32_t last_core;
  int32_t last_hyperthread;     // 0 when there is none
  int32_t siblings_per_socket;  // "siblings" of processor 0
  int32_t siblings_uniform;
  int32_t hyperthreading;       // processor 0's siblings exceed its cpu cores
  uint64_t nocore[kMaskWords];  // bit n set: core n may be used by binding
  int32_t masked_cores;         // cores cleared from the NOCORE mask
};

// ZYKCPUS: one record per logical processor (index = processor number).
struct CpuRecord {
  int32_t physical_id;
  int32_t core_id;
  int32_t hyperthread;  // an earlier processor has the same physical and core id
  int32_t node;         // NUMA node, written by the NUMA start
};

extern CpuSummary zykcpu;
extern CpuRecord zykcpus[kMaxProcessors];

// The system files the host routines read. Tests point them at fixtures.
struct HostPaths {
  const char* cpuinfo = "/proc/cpuinfo";
  const char* meminfo = "/proc/meminfo";
  const char* maps = "/proc/self/maps";
  const char* exe = "/proc/self/exe";
  const char* shmmni = "/proc/sys/kernel/shmmni";
  const char* shmmax = "/proc/sys/kernel/shmmax";
  const char* shmall = "/proc/sys/kernel/shmall";
};
extern HostPaths host_paths;

// Lines of /proc/cpuinfo the survey reads at most.
inline constexpr int kCpuinfoMaxLines = 12800;

// The survey of the file PATH into zykcpu and zykcpus; returns MAXCPU, or -1
// when the file cannot be opened (nothing is changed then).
int64_t survey_processors(const char* path);

// Reduces every run of blanks in TEXT to one blank, in place.
void reduce_blanks(char* text);

// Splits a "key<tabs>: value" line of a /proc file: KEY and VALUE point
// into LINE (which is changed); false for a line without a separator.
bool split_proc_line(char* line, char** key, char** value);

}  // namespace zyk

extern "C" {
// Processor survey: fills ZYKCPU and ZYKCPUS from /proc/cpuinfo and sets
// MAXCPU; ends with every core allowed. An unreadable file is error 6.
void zyk__cpuhw_();

// Processor-family report; MODE > 0 reads without printing (MODE by value).
void zyk__pinfo(int64_t mode);

// MemTotal of /proc/meminfo in bytes, -1 when it cannot be read.
int64_t zyk__minfo();
}
