// Parameters by card and by name: the three dispatchers that know the names
// of their kind, the consistency pass, and the helpers they share.
//
// Every request carries the routine id of the routine that received it: the
// card reader (zyk::rid::ZYKSET) gets warnings only and tries the next
// dispatcher when a name is not one of the current one's; every other caller
// ends the run with error 58 when its request is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

extern "C" {
// The card reader's small shared block: the hidden-parameter lock (-1
// locked; the right KEY card sets 0 for the life of the process) and six
// blanks that stand for an empty name in messages.
struct ZykZyksetBlock {
  int64_t lock;
  char blanks[8];
};
extern ZykZyksetBlock zyk_zykset_;

// The dispatchers. NAME: 6 characters, upper-cased in place (callers pass a
// copy of their own). MODE 0 set, -1 get. STATUS becomes -1 when the request
// was dealt with and stays as the caller set it when the card reader passes
// a name the dispatcher does not know. CALLER: the receiving routine's id.
//
// Integer: VALUE the value to set, or the value read; OUT receives a value
// read for callers other than the card reader; LIST the three list values of
// the cards GPUCPU a,b:c and IOMASK a:b.
void zyk__zykset_i_(char* name, int64_t* value, int64_t* out, const int64_t* list,
                    const int64_t* mode, const int64_t* lock, int64_t* status,
                    const int64_t* caller);
// Real: as the integer dispatcher, without list and lock.
void zyk__zykset_r_(char* name, double* value, double* out, const int64_t* mode, int64_t* status,
                    const int64_t* caller);
// Character: the value is VALUE(FIRST:LAST) of a field of LEN (at most 80)
// characters, in the caller's case; a value read goes to OUT (80 characters)
// with its length in OUTLEN. The KEY card clears LOCK.
void zyk__zykset_c_(char* name, const char* value, const int64_t* len, const int64_t* first,
                    const int64_t* last, char* out, int64_t* outlen, const int64_t* mode,
                    int64_t* lock, int64_t* status, const int64_t* caller);

// The consistency pass after a batch of cards or a set call by name.
void zyk__zykchk_(const int64_t* caller);
}

namespace zyk::params {

inline constexpr int64_t kSet = 0, kGet = -1;
inline constexpr int kNameLen = 6;
inline constexpr int kValueLen = 80;  // character values and cards

// A parameter name: 6 characters, upper case, blank-padded.
using Name = std::array<char, kNameLen>;

// An upper-cased copy of the first 6 characters of NAME (LEN of them, fewer
// at a NUL), blank-padded. The caller's text is never written.
Name name_copy(const char* name, int64_t len);
std::string text(const Name& n);       // the 6 characters
std::string_view trim(const Name& n);  // without trailing blanks
bool is_blank(const Name& n);

void upper_case(char* p, size_t n);
std::string upper_case(std::string_view s);

// The error name field (routine-name slot 0): the name and two blanks.
void store_error_name(const Name& n);
// The current-name field: TEXT blank-padded (cut at 128 characters), and its
// length in zykdat_ word 968.
void store_current_name(std::string_view text);

// Writes LINE and a line end on print unit LU and flushes the unit.
void put_line(int64_t lu, std::string_view line);

// True when IPRDBG asks for a trace line of every call by name.
bool tracing();

// Ends a refused request by name: error 58 with its detail words, whatever
// IERROR says. The name is in the error name field already.
[[noreturn]] void refuse(std::initializer_list<int64_t> details = {},
                         std::initializer_list<double> reals = {});

// Warning texts shared by the dispatchers and the calls by name.
std::string int_bad_value(const Name& n, int64_t v);
std::string int_bad_name(const Name& n, bool set, int64_t v);
std::string real_bad_name(const Name& n, bool set_call, double v);

// The access code that KEY must give: three upper-case characters, or empty
// when none is configured (then every KEY value is refused).
std::string access_code();

}  // namespace zyk::params
