// Terminal prompts of the demonstration program and the card reader. They
// run on the parent thread only. With the dashboard on, the time spent
// waiting for an answer is kept out of the dashboard's timers.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/text/text.hpp"
#include "exec/calls/timers.hpp"
#include "zykdef.hpp"

namespace {

constexpr int kLine = 80;  // an answer is at most 79 characters

enum class LineRead { Line, End, Error };

// Reads one line of standard input through its line end, so that whatever
// the line holds (a NUL, more characters than fit) the next read starts on
// the next line. TEXT receives what stands before the line end or the first
// NUL, at most ROOM characters of it, and N their number. A last line
// without a line end is a line; End only when nothing was left to read.
LineRead read_line(char* text, size_t room, size_t& n) {
  n = 0;
  bool any = false, cut = false;
  int c;
  while ((c = std::getc(stdin)) != EOF && c != '\n') {
    any = true;
    if (c == '\0') cut = true;
    if (!cut && n < room) text[n++] = char(c);
  }
  if (c == EOF && std::ferror(stdin)) return LineRead::Error;
  if (c == EOF && !any) return LineRead::End;
  return LineRead::Line;
}

// Reads one answer line, without its line end. false at the end of input or
// on an error.
bool read_answer(char (&line)[kLine]) {
  std::fflush(stdout);
  size_t n = 0;
  const bool got = read_line(line, kLine - 1, n) == LineRead::Line;
  line[got ? n : 0] = '\0';
  return got;
}

// The first word of LINE.
std::string first_word(const char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  size_t n = 0;
  while (line[n] != '\0' && line[n] != ' ' && line[n] != '\t') ++n;
  return std::string(line, n);
}

// Adds the time of one wait for input to the dashboard's input total.
class InputWait {
 public:
  InputWait() : on_(zyk::ipar(zyk::P::IWATCH) > 0) {
    const int64_t start = 1;
    if (on_) zyk__intime_(&start);
  }
  ~InputWait() {
    const int64_t end = 2;
    if (on_) zyk__intime_(&end);
  }
  InputWait(const InputWait&) = delete;
  InputWait& operator=(const InputWait&) = delete;

 private:
  bool on_;
};

int64_t ask_number(const char* prompt, int64_t dflt) {
  std::printf("\n %s[%lld]>", prompt, static_cast<long long>(dflt));
  char line[kLine];
  if (!read_answer(line)) {
    if (std::feof(stdin)) std::printf("zyk__ask_id: (%s, %lld\n", prompt, static_cast<long long>(dflt));
    return dflt;
  }
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') return dflt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(p, &end, 10);
  if (end == p || errno != 0) return dflt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return dflt;
  return v;
}

}  // namespace

extern "C" {

int64_t zyk__ask(const char* question, int64_t dflt) {
  InputWait wait;
  std::printf("\n %s(y or n)[%s]?>", question, dflt ? "Y" : "N");
  char line[kLine];
  if (!read_answer(line)) return dflt;
  const std::string word = first_word(line);
  if (!word.empty() && (word[0] == 'Y' || word[0] == 'y')) return 1;
  if (!word.empty() && (word[0] == 'N' || word[0] == 'n')) return 0;
  return dflt;
}

int64_t zyk__ask_id(const char* prompt, int64_t dflt) {
  InputWait wait;
  return ask_number(prompt, dflt);
}

// At the end of input the default is the answer, even outside LOW..HIGH, so
// that the exchange cannot go on for ever.
int64_t zyk__ask_idc(const char* prompt, int64_t dflt, int64_t low, int64_t high) {
  InputWait wait;
  char text[256];
  std::snprintf(text, sizeof text, "%s (%lld:%lld)", prompt, static_cast<long long>(low),
                static_cast<long long>(high));
  for (;;) {
    const int64_t v = ask_number(text, dflt);
    if (v >= low && v <= high) return v;
    std::printf(" Value must be between %lld and %lld: Try again\n", static_cast<long long>(low),
                static_cast<long long>(high));
    if (std::feof(stdin) || std::ferror(stdin)) return dflt;
  }
}

void zyk__ask_cd(const char* prompt, const char* dflt, char* answer, int64_t* size) {
  InputWait wait;
  std::printf("\n %s[%s]>", prompt, dflt);
  char line[kLine];
  const bool got = read_answer(line);
  if (*size <= 0) return;
  const std::string word = got ? first_word(line) : std::string();
  if (!word.empty()) {
    const size_t n = std::min(word.size(), size_t(*size - 1));
    std::memcpy(answer, word.data(), n);
    answer[n] = '\0';
    *size = int64_t(n);
    return;
  }
  strcpy_s(answer, size_t(*size), dflt);
}

void zyk__cread_(char* buffer, int64_t* len, int64_t* status) {
  const int64_t n = *len;
  if (n < 2) {
    *status = 1;
    return;
  }
  std::memset(buffer, ' ', size_t(n));
  errno = 0;
  size_t k = 0;  // at most LEN - 2 characters
  switch (read_line(buffer, size_t(n - 2), k)) {
    case LineRead::End: *status = 2; return;
    case LineRead::Error: {
      const int err = errno;
      std::fprintf(stderr, "\n");
      zyk::print_system_error(err);
      *status = 1;
      return;
    }
    case LineRead::Line: break;
  }
  *len = int64_t(k);
  *status = 0;
}

}  // extern "C"
