// Named character positions of the character blocks zykchr_ and zykdch_.
// Characters count from 1: character c is the byte at offset c - 1.
// Characters 1-4096 carry no state.
#pragma once

#include "zykdefc.h"

namespace zyk {

namespace chr {
inline constexpr int IFMAT = 4097;     // format of printed integers, 8 characters
inline constexpr int RFMAT = 4105;     // format of printed reals, 8 characters
inline constexpr int CFMAT = 4113;     // format of printed complex numbers, 24
inline constexpr int BANNER = 4137;    // version banner, 40 characters
inline constexpr int ANAME = 4177;     // application name, 33 characters
inline constexpr int INAMES = 4210;    // integer parameter k at INAMES + 6(k-1)
inline constexpr int ILOWER = 5362;    // its lower-case name at ILOWER + 7(k-1)
inline constexpr int RNAMES = 6706;    // real parameter names, 6 characters each
inline constexpr int RLOWER = 6850;    // their lower-case names, 7 each
inline constexpr int CNAMES = 7018;    // character parameter names, 6 each
inline constexpr int CLOWER = 7066;    // their lower-case names, 7 each
inline constexpr int NVML_PATH = 7122; // path of the NVML library loaded, 256
inline constexpr int NUMA_PATH = 7378; // path of the NUMA library loaded, 256
inline constexpr int IFMAT_LEN = 8, RFMAT_LEN = 8, CFMAT_LEN = 24;
inline constexpr int BANNER_LEN = 40, ANAME_LEN = 33, PATH_LEN = 256;
inline constexpr int NAME_SLOTS = 192, REAL_SLOTS = 24, CHAR_SLOTS = 8;
}  // namespace chr

namespace dch {
inline constexpr int FILENAME = 4097;       // file-name field, 128 characters
inline constexpr int CURNAME = 4225;        // current-name field, 128 characters
inline constexpr int CUPATH = 4353;         // CUPATH, 128 characters
inline constexpr int FIELD_LEN = 128;
inline constexpr int ROUTINE_NAMES = 4609;  // routine id k (0-736) at + 8k, 8 characters
inline constexpr int ERROR_NAME = 4609;     // error name field (slot 0 of the routine names), 8
inline constexpr int GENERIC_NAMES = 10497; // generic name of id k (1-147) at + 8k
inline constexpr int USER_NAMES = 11681;    // user name n (1-1000) at + 33(n-1)
inline constexpr int USER_NAME_LEN = 33;
inline constexpr int EVENT_NAMES = 44681;   // GPU timing event e (1-21) at + 6(e-1)
inline constexpr int MALNAM = 44807;        // recorded allocation i (0-499) at + 16i
}  // namespace dch

// Character positions of the self-test table tstchr_.
namespace tch {
inline constexpr int COMMANDS = 1;       // command n (from 1) at COMMANDS + 16(n-1), 16 characters
inline constexpr int COMMAND_LEN = 16;
inline constexpr int CURRENT_FILE = 657; // current input file name, 32 characters
inline constexpr int TERMINAL = 689;     // the terminal's name, 32 characters
inline constexpr int FILE_NAME_LEN = 32;
inline constexpr int MODULES = 719;      // module code c (1-5) at MODULES + 2c, 2 characters
inline constexpr int NOYES = 737;        // code c (0, 1) at NOYES + 3c, 3 characters
inline constexpr int DISKS = 761;        // code c (0, 1) at DISKS + 4c, 4 characters
inline constexpr int SPARSITIES = 762;   // code c (1-5) at SPARSITIES + 7c, 7 characters
}  // namespace tch

inline char* chr_at(int c) { return zykchr_ + (c - 1); }
inline char* dch_at(int c) { return zykdch_ + (c - 1); }
inline char* tstchr_at(int c) { return tstchr_ + (c - 1); }

}  // namespace zyk
