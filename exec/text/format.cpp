/*
 * Builds Fortran-style output fields, and whole records from a format known only at run time. The
 * numeric field functions return W characters for a positive W and fall back to asterisks when a
 * value does not fit. For a run-time format, Parser turns the text into a tree of Nodes, and
 * Executor walks the tree, takes values in order and hands the fields to a Sink over the caller's
 * buffer. A malformed format, a value of the wrong kind or a full buffer fails the whole write.
 */
#include "exec/text/format.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zyk::fmt {
namespace {

std::string stars(int w) { return std::string(size_t(w > 0 ? w : 0), '*'); }

// Right-justifies BODY in W characters, or W asterisks when it does not fit.
std::string fit(const std::string& body, int w) {
  if (w <= 0) return {};
  if (body.size() > size_t(w)) return stars(w);
  return std::string(size_t(w) - body.size(), ' ') + body;
}

// NaN and the infinities under F, E and D, as the Fortran run time prints them.
std::string non_finite(double v, int w) {
  if (std::isnan(v)) return fit("NaN", w);
  const bool neg = std::signbit(v);
  if (!neg) return fit(w >= 8 ? "Infinity" : "Inf", w);
  return fit(w >= 9 ? "-Infinity" : "-Inf", w);
}

// printf of a value whose length is not known beforehand (F of 1e300).
std::string print_fixed(double a, int d) {
  std::string buf(size_t(d) + 32, '\0');
  // snprintf returns the length it needed, so a long value such as 1e300 is printed again into a
  // buffer of that size plus the closing NUL.
  int n = std::snprintf(buf.data(), buf.size(), "%.*f", d, a);
  if (n >= int(buf.size())) {
    buf.assign(size_t(n) + 1, '\0');
    n = std::snprintf(buf.data(), buf.size(), "%.*f", d, a);
  }
  buf.resize(size_t(n > 0 ? n : 0));
  return buf;
}

}  // namespace

std::string I(int64_t v, int w, int m) {
  if (w <= 0) return {};
  // Negating as unsigned keeps the smallest int64_t in range, where -v would overflow.
  const uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  // With M 0 a zero value prints as blanks. A positive M pads with zeros: I(7, 5, 3) gives two
  // blanks and 007.
  std::string digits = (m == 0 && v == 0) ? std::string() : std::to_string(mag);
  if (m > 0 && digits.size() < size_t(m)) digits.insert(0, size_t(m) - digits.size(), '0');
  return fit(v < 0 ? "-" + digits : digits, w);
}

std::string F(double v, int w, int d) {
  if (w <= 0) return {};
  if (d < 0) return stars(w);
  if (!std::isfinite(v)) return non_finite(v, w);
  std::string body = print_fixed(std::fabs(v), d);
  // printf writes no point at precision 0, but the field keeps one, so 259 prints as "259." here.
  if (d == 0) body += '.';
  if (std::signbit(v)) body.insert(0, 1, '-');
  // The zero before the point is optional: dropped when the field is short.
  if (body.size() > size_t(w) && d > 0) {
    // With W 4 and D 2, -0.25 is five characters long and fits only as -.25 after the zero goes.
    const size_t z = std::signbit(v) ? 1 : 0;
    if (body.compare(z, 2, "0.") == 0) body.erase(z, 1);
  }
  return fit(body, w);
}

std::string E(double v, int w, int d, int e, char letter) {
  if (w <= 0) return {};
  if (d < 1 || e < 0) return stars(w);
  if (!std::isfinite(v)) return non_finite(v, w);
  const double a = std::fabs(v);
  // Mantissa 0.d1...dd and exponent x with 0.1 <= mantissa < 1.
  std::string digits;
  int x = 0;
  if (a == 0.0) {
    digits.assign(size_t(d), '0');
  } else {
    std::string buf(size_t(d) + 32, '\0');
    // D - 1 digits after the point give D significant digits. For 0.0009765625 and D 3 the text is
    // 9.77e-04; moving the point one place left adds 1 to the exponent, which gives 0.977E-03. A
    // carry, as 9.996 becoming 1.00e+01, is already settled by printf.
    std::snprintf(buf.data(), buf.size(), "%.*e", d - 1, a);  // "D.DDDDe+XX"
    const char* p = buf.c_str();
    digits.push_back(p[0]);
    const char* q = p + 1;
    if (*q == '.') ++q;
    while (std::isdigit(static_cast<unsigned char>(*q))) digits.push_back(*q++);
    x = std::atoi(q + 1) + 1;  // q points at 'e'
  }
  std::string ex;
  const int ax = std::abs(x);
  const char sign = x < 0 ? '-' : '+';
  // Without an exponent width, three-digit exponents drop the letter to keep four characters:
  // 1e100 with D 3 ends in +101.
  if (e == 0) {
    if (ax <= 99) ex = std::string{letter, sign} + I(ax, 2, 2);
    else if (ax <= 999) ex = std::string{sign} + I(ax, 3, 3);
    else return stars(w);
  } else {
    const std::string xd = I(ax, e, e);
    if (xd.find('*') != std::string::npos) return stars(w);
    ex = std::string{letter, sign} + xd;
  }
  std::string body = std::string(std::signbit(v) ? "-" : "") + "0." + digits + ex;
  if (body.size() > size_t(w)) body.erase(std::signbit(v) ? 1 : 0, 1);  // optional zero
  return fit(body, w);
}

std::string X(int n) { return std::string(size_t(n > 0 ? n : 0), ' '); }

std::string A(std::string_view text, int w) {
  if (w < 0) return std::string(text);
  // Longer text keeps its leftmost W characters; shorter text is right-justified, so AB in width 4
  // gets two leading blanks.
  if (text.size() >= size_t(w)) return std::string(text.substr(0, size_t(w)));
  return std::string(size_t(w) - text.size(), ' ') + std::string(text);
}

std::string label(std::string_view text, int width) {
  std::string s(text);
  // Dots fill up to WIDTH - 1 and the equals sign takes the last place: ABC in 6 gives ABC..=
  // while a text of WIDTH or more characters is not cut.
  if (int(s.size()) < width - 1) s.append(size_t(width - 1) - s.size(), '.');
  s += '=';
  return s;
}

// ------------------------------------------------------------ run-time formats

namespace {

constexpr int kMaxCount = 32767;      // largest repeat count, width or digit count
constexpr int kMaxDepth = 16;         // nesting of parenthesised groups
// Nested repeat counts multiply, so limits on count and depth alone would still allow a huge run.
constexpr long kMaxSteps = 1L << 20;  // items visited by one write

// One item of a parsed format. Data items use W, D, E and M, where -1 means not given and E 0
// means no exponent width; Lit uses LIT and Group uses KIDS. REP repeats the item.
struct Node {
  enum class T : uint8_t { I, F, E, D, A, Lit, Skip, Slash, Colon, Group } t;
  int rep = 1;
  int w = -1, d = -1, e = 0, m = -1;
  std::string lit;
  std::vector<Node> kids;
};

// Recursive descent over the format text. P_ marks the next unread character, and a false from
// list, item, quoted or data rejects the whole format.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool parse(std::vector<Node>& top) {
    blanks();
    if (!eat('(')) return false;
    if (!list(top, 1)) return false;
    blanks();
    return p_ == s_.size();
  }

 private:
  std::string_view s_;
  size_t p_ = 0;

  void blanks() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  bool eat(char c) {
    blanks();
    if (p_ < s_.size() && std::toupper(static_cast<unsigned char>(s_[p_])) == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool digit_next() {
    blanks();
    return p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]));
  }
  // An unsigned count: -1 when there is none, -2 when it exceeds kMaxCount.
  int number() {
    if (!digit_next()) return -1;
    long v = 0;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) {
      v = v * 10 + (s_[p_++] - '0');
      // Tested after each digit, so V cannot overflow on a long run of digits.
      if (v > kMaxCount) return -2;
    }
    return int(v);
  }

  // The items up to the closing parenthesis of a group.
  bool list(std::vector<Node>& out, int depth) {
    if (depth > kMaxDepth) return false;
    for (;;) {
      blanks();
      if (p_ >= s_.size()) return false;
      if (s_[p_] == ')') {
        ++p_;
        return true;
      }
      if (s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (!item(out, depth)) return false;
    }
  }

  bool quoted(Node& n) {
    const char q = s_[p_++];
    for (;;) {
      if (p_ >= s_.size()) return false;
      const char c = s_[p_++];
      if (c == q) {
        // A doubled quote stands for one quote character and does not end the text.
        if (p_ < s_.size() && s_[p_] == q) {
          n.lit += q;
          ++p_;
          continue;
        }
        return true;
      }
      n.lit += c;
    }
  }

  bool data(Node& n, int rep) {
    n.rep = rep < 0 ? 1 : rep;
    if (n.rep == 0) return false;
    switch (n.t) {
      case Node::T::A:
        // Without a width W stays -1, which makes A return the text at its own length.
        if (!digit_next()) return true;
        n.w = number();
        return n.w >= 1;
      case Node::T::I:
        n.w = number();
        if (n.w < 1) return false;
        if (eat('.')) return (n.m = number()) >= 0;
        return true;
      case Node::T::F:
        n.w = number();
        return n.w >= 1 && eat('.') && (n.d = number()) >= 0;
      default:  // E and D
        n.w = number();
        if (n.w < 1 || !eat('.') || (n.d = number()) < 1) return false;
        if (n.t == Node::T::E) {
          // An E followed by digits is the exponent width, as in E12.4E3. Without digits the
          // position goes back and the E is left for the next item.
          const size_t save = p_;
          if (eat('E')) {
            if (!digit_next()) {
              p_ = save;
              return true;
            }
            n.e = number();
            return n.e >= 1;
          }
        }
        return true;
    }
  }

  bool item(std::vector<Node>& out, int depth) {
    const int rep = number();
    if (rep == -2) return false;
    blanks();
    if (p_ >= s_.size()) return false;
    Node n{};
    const char c = char(std::toupper(static_cast<unsigned char>(s_[p_])));
    switch (c) {
      case '(':
        ++p_;
        n.t = Node::T::Group;
        n.rep = rep < 0 ? 1 : rep;
        if (n.rep == 0 || !list(n.kids, depth + 1)) return false;
        break;
      case 'H':  // Hollerith: the next REP characters, blanks included
        if (rep < 1 || p_ + 1 + size_t(rep) > s_.size()) return false;
        n.t = Node::T::Lit;
        n.lit = std::string(s_.substr(p_ + 1, size_t(rep)));
        p_ += 1 + size_t(rep);
        break;
      case 'X':
        ++p_;
        if (rep == 0) return false;
        n.t = Node::T::Skip;
        n.rep = rep < 0 ? 1 : rep;
        break;
      case '\'':
      case '"':
        if (rep >= 0) return false;
        n.t = Node::T::Lit;
        if (!quoted(n)) return false;
        break;
      case '/':
        ++p_;
        if (rep == 0) return false;
        n.t = Node::T::Slash;
        n.rep = rep < 0 ? 1 : rep;
        break;
      case ':':
        ++p_;
        if (rep >= 0) return false;
        n.t = Node::T::Colon;
        break;
      case 'I': case 'F': case 'E': case 'D': case 'A':
        ++p_;
        n.t = c == 'I' ? Node::T::I : c == 'F' ? Node::T::F : c == 'E' ? Node::T::E
            : c == 'D' ? Node::T::D : Node::T::A;
        if (!data(n, rep)) return false;
        break;
      default:
        return false;
    }
    out.push_back(std::move(n));
    return true;
  }
};

// Output into the caller's buffer; blanks of X are held back until something
// follows them in the same record, so a trailing nX writes nothing.
class Sink {
 public:
  Sink(char* out, size_t cap) : out_(out), cap_(cap) {}
  bool put(std::string_view s) {
    // Held blanks go out before S, even when S is empty. LEN_ never exceeds CAP_, so the unsigned
    // subtractions cannot wrap.
    if (pending_ > 0) {
      if (pending_ > cap_ - len_) return false;
      std::memset(out_ + len_, ' ', pending_);
      len_ += pending_;
      pending_ = 0;
    }
    if (s.size() > cap_ - len_) return false;
    if (!s.empty()) std::memcpy(out_ + len_, s.data(), s.size());
    len_ += s.size();
    return true;
  }
  bool skip(int n) {
    pending_ += size_t(n);
    return pending_ <= cap_ - len_;
  }
  bool end_record() {
    pending_ = 0;
    return put("\n");
  }
  size_t size() const { return len_; }

 private:
  char* out_;
  size_t cap_;
  size_t len_ = 0;
  size_t pending_ = 0;
};

// Done means that the values ran out, a normal end; Fail rejects the write.
enum class Run { Go, Done, Fail };

class Executor {
 public:
  Executor(std::span<const Value> values, Sink& sink) : values_(values), sink_(sink) {}

  Run items(const std::vector<Node>& list, size_t from) {
    for (size_t k = from; k < list.size(); ++k) {
      const Run r = node(list[k]);
      if (r != Run::Go) return r;
    }
    return Run::Go;
  }
  bool consumed = false;
  bool values_left() const { return next_ < values_.size(); }

 private:
  std::span<const Value> values_;
  Sink& sink_;
  size_t next_ = 0;
  long steps_ = 0;

  Run edit(const Node& n) {
    // The caller has checked that a value is left. Kinds must match exactly: an integer under F
    // fails rather than being converted.
    const Value& v = values_[next_++];
    consumed = true;
    std::string s;
    switch (n.t) {
      case Node::T::I:
        if (v.kind != Value::Kind::Int) return Run::Fail;
        s = I(v.i, n.w, n.m);
        break;
      case Node::T::F:
        if (v.kind != Value::Kind::Real) return Run::Fail;
        s = F(v.r, n.w, n.d);
        break;
      case Node::T::E:
      case Node::T::D:
        if (v.kind != Value::Kind::Real) return Run::Fail;
        s = E(v.r, n.w, n.d, n.e, n.t == Node::T::D ? 'D' : 'E');
        break;
      default:
        if (v.kind != Value::Kind::Text) return Run::Fail;
        s = A(v.s, n.w);
        break;
    }
    return sink_.put(s) ? Run::Go : Run::Fail;
  }

  Run node(const Node& n) {
    if (++steps_ > kMaxSteps) return Run::Fail;
    switch (n.t) {
      case Node::T::Group:
        for (int r = 0; r < n.rep; ++r) {
          const Run x = items(n.kids, 0);
          if (x != Run::Go) return x;
        }
        return Run::Go;
      case Node::T::Lit: return sink_.put(n.lit) ? Run::Go : Run::Fail;
      case Node::T::Skip: return sink_.skip(n.rep) ? Run::Go : Run::Fail;
      case Node::T::Slash:
        for (int r = 0; r < n.rep; ++r)
          if (!sink_.end_record()) return Run::Fail;
        return Run::Go;
      // Stops before text that would follow the last value: (3(I2:',')) with 1 and 2 prints no
      // comma after the 2.
      case Node::T::Colon: return values_left() ? Run::Go : Run::Done;
      default:
        for (int r = 0; r < n.rep; ++r) {
          if (!values_left()) return Run::Done;
          if (++steps_ > kMaxSteps || edit(n) == Run::Fail) return Run::Fail;
        }
        return Run::Go;
    }
  }
};

}  // namespace

int64_t write_values(std::string_view format, std::span<const Value> values, char* out, size_t cap) {
  std::vector<Node> top;
  if (!Parser(format).parse(top)) return -1;
  // Format reversion restarts at the last group of the outer list.
  size_t restart = 0;
  // With (I2,2(I3)) and the values 1 to 5, the first record takes 1, 2 and 3, and the second
  // restarts at the group for 4 and 5. Without a group the whole format repeats.
  for (size_t k = 0; k < top.size(); ++k)
    if (top[k].t == Node::T::Group) restart = k;

  Sink sink(out, cap);
  Executor ex(values, sink);
  size_t from = 0;
  for (;;) {
    // Cleared for each pass: a pass that takes no value while some are left would otherwise repeat
    // without end.
    ex.consumed = false;
    const Run r = ex.items(top, from);
    if (r == Run::Fail) return -1;
    if (r == Run::Done || !ex.values_left()) return int64_t(sink.size());
    if (!ex.consumed || !sink.end_record()) return -1;  // values no descriptor takes
    from = restart;
  }
}

bool write_values(std::string_view format, std::span<const Value> values, size_t max,
                  std::string& out) {
  // The string itself is the buffer, so MAX bytes are filled first and cut to the length written.
  out.assign(max, '\0');
  const int64_t n = write_values(format, values, out.data(), max);
  if (n < 0) {
    out.clear();
    return false;
  }
  out.resize(size_t(n));
  return true;
}

}  // namespace zyk::fmt
