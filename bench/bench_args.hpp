// The command line of a bench, checked. Each argument is read by the call
// that says what it must be: a whole number in a range, a real number in a
// range, one of a few words, a list of whole numbers, an existing
// directory, or any text. An argument the bench cannot use (a word that is no number, a
// number out of its range, a word the bench does not know, one argument too
// many) ends the run before anything is measured: the argument and the
// bench's usage line on standard error, exit status 2. A valid argument
// means what it meant before it was checked.
#pragma once

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zyk_bench {

class Args {
 public:
  static constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

  // USAGE: the arguments as the bench's usage line shows them, after its name.
  Args(int argc, char** argv, const char* usage) : argc_(argc), argv_(argv), usage_(usage) {}

  // True while an argument is left.
  bool more() const { return next_ < argc_; }

  // The next argument as it stands.
  std::string_view next() {
    if (!more()) missing();
    return argv_[next_++];
  }

  // The next argument as a whole number in [LO, HI]; FALLBACK when none is left.
  int64_t number(int64_t fallback, int64_t lo = 1, int64_t hi = kMax) {
    return more() ? number_of(next(), lo, hi) : fallback;
  }
  // The same, the argument required.
  int64_t required_number(int64_t lo = 1, int64_t hi = kMax) { return number_of(next(), lo, hi); }

  // The next argument as a real number in [LO, HI]; FALLBACK when none is left.
  double real(double fallback, double lo, double hi = HUGE_VAL) {
    return more() ? real_of(next(), lo, hi) : fallback;
  }

  // The next argument as it stands; FALLBACK when none is left.
  std::string text(const std::string& fallback) { return more() ? std::string(next()) : fallback; }

  // The next argument, a directory that exists; FALLBACK when none is left.
  std::string directory(const std::string& fallback) { return more() ? directory_of(next()) : fallback; }

  // The next argument, one of WORDS; FALLBACK when none is left.
  std::string word(const std::string& fallback, std::initializer_list<std::string_view> words) {
    if (!more()) return fallback;
    const std::string_view a = next();
    for (std::string_view w : words)
      if (a == w) return std::string(a);
    refuse(a);
  }

  // True, and the argument taken, when the next argument is WORD.
  bool take(std::string_view word) {
    if (!more() || word != argv_[next_]) return false;
    ++next_;
    return true;
  }

  // No argument may be left.
  void done() const {
    if (more()) refuse(argv_[next_]);
  }

  // TEXT (an argument or the value of a NAME:VALUE argument) as a whole
  // number in [LO, HI].
  int64_t number_of(std::string_view text, int64_t lo = 1, int64_t hi = kMax) const {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) refuse(text);
    return v;
  }

  // TEXT as a real number in [LO, HI].
  double real_of(std::string_view text, double lo, double hi = HUGE_VAL) const {
    const std::string s(text);
    char* end = nullptr;
    const double v = s.empty() ? NAN : std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !(v >= lo && v <= hi)) refuse(text);
    return v;
  }

  // TEXT as the name of a directory that exists.
  std::string directory_of(std::string_view text) const {
    struct stat st;
    const std::string s(text);
    if (s.empty() || stat(s.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) refuse(text);
    return s;
  }

  // TEXT as a comma-separated list of whole numbers in [LO, HI] ("4,8,16").
  std::vector<int64_t> numbers_of(std::string_view text, int64_t lo = 1, int64_t hi = kMax) const {
    std::vector<int64_t> v;
    for (size_t at = 0;;) {
      const size_t comma = text.find(',', at);
      v.push_back(number_of(text.substr(at, comma == std::string_view::npos ? comma : comma - at), lo, hi));
      if (comma == std::string_view::npos) return v;
      at = comma + 1;
    }
  }

  // Ends the run for the argument TEXT.
  [[noreturn]] void refuse(std::string_view text) const {
    std::fprintf(stderr, "%s: cannot use the argument \"%.*s\"\n", name(), int(text.size()), text.data());
    usage();
  }

 private:
  const char* name() const {
    const char* p = argc_ > 0 ? argv_[0] : "bench";
    for (const char* s = p; *s != '\0'; ++s)
      if (*s == '/') p = s + 1;
    return p;
  }
  [[noreturn]] void missing() const {
    std::fprintf(stderr, "%s: an argument is missing\n", name());
    usage();
  }
  [[noreturn]] void usage() const {
    std::fprintf(stderr, "usage: %s%s%s\n", name(), *usage_ != '\0' ? " " : "", usage_);
    std::exit(2);
  }

  int argc_;
  char** argv_;
  const char* usage_;
  int next_ = 1;
};

}  // namespace zyk_bench
