// The self-test dialogue: the test parameters of zyktst_, read as NAME=value
// lines from the terminal or a file, their lists and ranges, the tests they
// generate, and the replay file that sets a test up again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {
// Makes the next test ready. MODE 1 starts a dialogue, 2 lists the changed
// test parameters, 3 also resets the library's file tables; any other value
// makes the next generated test ready or reads input until GO.
void tinput_(const int64_t* mode);
// Writes the replay file ZYK_TESTnn.DAT of the current test parameters.
void zyk__wrtest_();
}

namespace zyk::selftest {

// The command numbers (from 1) that the dialogue treats apart.
enum Command : int {
  MODULE = 1, SPARSITY = 4, REDUCE = 10, DISK = 11, ZYKIST = 17, PRINT = 21, FILE_CMD = 22,
  IERTOL = 23, LOOP = 24, RANDOM = 25, COMMENT = 29, GO = 30, QUIT = 31, STATUS = 32,
  MODIFY = 33, ZYKSET = 38, RESET = 39, GOSTATUS = 40, WRITE = 41, NCOMMANDS = 41,
};

// The first WIDTH characters of the name of command N.
std::string command_name(int n, int width = 9);
// The value type of command N: 0 none, 1 a word, 2 an integer.
int64_t command_kind(int n);

// TEXT in a field of W characters: blank-padded on the right, or cut.
std::string field(std::string_view text, int w);

// The texts of the coded test words; blanks for a code without a name.
std::string module_name(int64_t code);
std::string sparsity_name(int64_t code);
std::string noyes_name(int64_t code);
std::string disk_name(int64_t code);
std::string current_file_name();  // 32 characters
std::string terminal_name();      // 32 characters
void set_current_file_name(std::string_view name);

// Writes LINE to standard output; to_copies also to LUPR when LUPR is not
// standard output and PRINT is at least 2.
void to_stdout(std::string_view line);
void to_copies(std::string_view line);
bool copies_to_lupr();

void status_block();
void changed_listing();
void automatic_listing();

// Slot J's parameter: test word J - 1, or integer library parameter J - 20.
int64_t slot_value(int j);
void set_slot(int j, int64_t v);
std::string_view slot_param_name(int j);  // the library parameter's name

// GO and GOSTATUS: makes the first test ready.
void start_tests();
// Makes the next generated test ready.
void next_test();

// The interpreter marks the run when a test fails: the run then ends with
// status 1.
void mark_failed_test();
bool run_failed();

}  // namespace zyk::selftest
