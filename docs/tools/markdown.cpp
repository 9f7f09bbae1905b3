// Reading the manual's Markdown into blocks and inline pieces.
#include "markdown.hpp"

#include <cctype>
#include <sstream>

namespace zykdoc {
namespace {

// Only spaces and tabs count as blank, and the empty string is blank too, because
// find_first_not_of then returns npos.
bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// One to four "#" followed by a space make a heading, and the count is its level: "### x" gives 3.
// "#x" and "##### x" give 0, and parse_blocks then reads them as paragraph text.
int heading_level(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  return n >= 1 && n <= 4 && n < line.size() && line[n] == ' ' ? int(n) : 0;
}

bool fence(const std::string& line) { return line.rfind("```", 0) == 0; }
bool table_line(const std::string& line) { return line.rfind("|", 0) == 0; }

// The marker of a list item ("- " or "12. "), or 0 for another line.
size_t item_marker(const std::string& line) {
  if (line.rfind("- ", 0) == 0) return 2;
  size_t n = 0;
  while (n < line.size() && std::isdigit(static_cast<unsigned char>(line[n]))) ++n;
  // For "12. x" the two digits give n = 2 and the result is 4, the offset where the item's text
  // begins. The digits must come first on the line, so an indented marker is no item. n never
  // exceeds the line's size, which keeps compare in range.
  return n > 0 && line.compare(n, 2, ". ") == 0 ? n + 2 : 0;
}

// Decides where a paragraph stops without a blank line before the next block. It has to name the
// same constructs as the branches of parse_blocks, or a paragraph would swallow the start of a
// block that parse_blocks can read.
bool starts_block(const std::string& line) {
  return heading_level(line) > 0 || fence(line) || table_line(line) || item_marker(line) > 0;
}

// The cells of a table row: split at "|" outside code spans; "\|" is a "|".
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  bool code = false;
  // Starts at 1 because the callers pass lines that begin with "|". An empty cell between two bars
  // is kept as an empty string, so the columns stay in place.
  for (size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    // Tested before the code state, so "\|" gives a plain bar inside a code span as well.
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (c == '`') {
      code = !code;
      cell += c;
    } else if (c == '|' && !code) {
      out.push_back(trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  // What follows the last bar counts as a cell only if it holds text: "| a | b |" and "| a | b"
  // both give two cells.
  if (!trim(cell).empty()) out.push_back(trim(cell));
  return out;
}

// Each cell must be made of "-" and ":" alone, and a row without cells is no separator.
bool separator_row(const std::vector<std::string>& row) {
  for (const std::string& c : row)
    if (c.empty() || c.find_first_not_of("-:") != std::string::npos) return false;
  return !row.empty();
}

}  // namespace

std::string make_anchor(const std::string& text) {
  std::string a;
  // A dash is only remembered here and written before the next kept character, so the anchor
  // neither begins nor ends with one: "Error codes (1)" becomes "error-codes-1". An underscore is
  // kept like a letter.
  bool dash = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      if (dash && !a.empty()) a += '-';
      a += char(std::tolower(static_cast<unsigned char>(c)));
      dash = false;
    } else {
      dash = true;
    }
  }
  return a;
}

std::vector<Block> parse_blocks(const std::string& path, const std::string& text,
                                std::vector<std::string>& errors) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // AT is a zero-based index into lines, while the message counts from 1.
  auto error = [&](size_t at, const std::string& what) {
    errors.push_back(path + ":" + std::to_string(at + 1) + ": " + what);
  };

  std::vector<Block> blocks;
  size_t i = 0;
  // Each branch below moves i forward by at least one line, which is what ends this loop. A
  // malformed construct is reported and still yields a block, so one run can report several
  // mistakes.
  while (i < lines.size()) {
    const std::string& line = lines[i];
    if (blank(line)) {
      ++i;
      continue;
    }
    Block b;
    b.line = int(i) + 1;
    if (const int level = heading_level(line)) {
      b.kind = Block::HEADING;
      b.level = level;
      std::string t = trim(line.substr(size_t(level) + 1));
      // An explicit anchor must end the heading. In "Errors {#err}" the brace is at 7 and the size
      // is 13, so 3 characters are taken from position 9, "err", and the text left is "Errors".
      const size_t open = t.rfind("{#");
      if (open != std::string::npos && t.back() == '}') {
        b.anchor = t.substr(open + 2, t.size() - open - 3);
        t = trim(t.substr(0, open));
      } else {
        // Made from the plain text, so that backticks, stars and link targets do not get into the
        // anchor.
        b.anchor = make_anchor(plain_text(parse_inline(t)));
      }
      b.text = t;
      ++i;
    } else if (fence(line)) {
      b.kind = Block::CODE;
      b.info = trim(line.substr(3));
      size_t j = i + 1;
      while (j < lines.size() && !fence(lines[j])) b.text += lines[j++] + "\n";
      // The error points at the opening fence. The block then holds the rest of the file, and i =
      // j + 1 lies past the end and stops the outer loop.
      if (j == lines.size()) error(i, "a code block that does not end");
      i = j + 1;
    } else if (table_line(line)) {
      b.kind = Block::TABLE;
      size_t j = i;
      while (j < lines.size() && table_line(lines[j])) {
        std::vector<std::string> row = cells(lines[j]);
        // The second line is only checked and never stored, so rows[0] is the heading row and
        // rows[1] the first row of data.
        if (j == i + 1) {
          if (!separator_row(row)) error(j, "a table without its |---| line under the heading row");
        } else {
          b.rows.push_back(row);
        }
        ++j;
      }
      for (size_t r = 1; r < b.rows.size(); ++r)
        if (b.rows[r].size() != b.rows[0].size())
          error(i + r + 1, "a table row of " + std::to_string(b.rows[r].size()) + " cells under a heading of " +
                               std::to_string(b.rows[0].size()));
      i = j;
    } else if (item_marker(line) > 0) {
      b.kind = Block::LIST;
      b.ordered = line[0] != '-';
      size_t j = i;
      while (j < lines.size()) {
        const size_t m = item_marker(lines[j]);
        // A change between bullets and numbers ends this list, and the outer loop starts a new one
        // there.
        if (m == 0 || (lines[j][0] != '-') != b.ordered) break;
        // Only the marker's width is used and the number itself is dropped; the writers count
        // ordered items afresh. An indented "- x" below joins the item's text as a continuation,
        // since lists have one level.
        std::string item = trim(lines[j].substr(m));
        ++j;
        // Continuation lines are indented; a blank line ends the list.
        while (j < lines.size() && !blank(lines[j]) && lines[j].rfind("  ", 0) == 0) item.append(" ").append(trim(lines[j++]));
        b.items.push_back(item);
      }
      i = j;
    } else {
      b.kind = Block::PARAGRAPH;
      // The first line is taken without a test, so a line that merely resembles a block, such as
      // "#x", is still consumed.
      std::string t = trim(line);
      size_t j = i + 1;
      while (j < lines.size() && !blank(lines[j]) && !starts_block(lines[j])) t.append(" ").append(trim(lines[j++]));
      b.text = t;
      i = j;
    }
    blocks.push_back(std::move(b));
  }
  return blocks;
}

namespace {

// Parses TEXT from AT up to the closing STOP (or the end); AT is left after it.
std::vector<Inline> parse_until(const std::string& text, size_t& at, const std::string& stop) {
  std::vector<Inline> out;
  // Adds to the TEXT piece at the end, or opens one, so neighbouring plain characters form a
  // single piece.
  auto add_text = [&](char c) {
    if (out.empty() || out.back().kind != Inline::TEXT) out.push_back({Inline::TEXT, "", "", {}});
    out.back().text += c;
  };
  while (at < text.size()) {
    // Tested before the other markers, so inside emphasis the next star outside a code span or
    // link closes it, even when it is the first of "**".
    if (!stop.empty() && text.compare(at, stop.size(), stop) == 0) {
      at += stop.size();
      return out;
    }
    const char c = text[at];
    // A backslash makes the punctuation character after it literal. Before a letter, digit or
    // space it is itself plain text.
    if (c == '\\' && at + 1 < text.size() && std::ispunct(static_cast<unsigned char>(text[at + 1]))) {
      add_text(text[at + 1]);
      at += 2;
    } else if (c == '`') {
      const size_t end = text.find('`', at + 1);
      // A backtick without a partner is literal. Between two backticks the text is taken raw, so a
      // backslash there stays a backslash.
      if (end == std::string::npos) {
        add_text(c);
        ++at;
        continue;
      }
      out.push_back({Inline::CODE, text.substr(at + 1, end - at - 1), "", {}});
      at = end + 1;
    } else if (text.compare(at, 2, "**") == 0 && text.find("**", at + 2) != std::string::npos) {
      at += 2;
      out.push_back({Inline::STRONG, "", "", parse_until(text, at, "**")});
    } else if (c == '*' && at + 1 < text.size() && text[at + 1] != ' ' && text.find('*', at + 1) != std::string::npos) {
      ++at;
      out.push_back({Inline::EMPHASIS, "", "", parse_until(text, at, "*")});
    } else if (c == '[') {
      // [text](target): the text may hold code and emphasis, not brackets.
      const size_t close = text.find("](", at);
      const size_t end = close == std::string::npos ? close : text.find(')', close);
      // If another "[" comes before the "](", this bracket does not open the link: in "[a] and
      // [b](c)" the first bracket becomes text and the second begins the link.
      if (close == std::string::npos || end == std::string::npos || text.find('[', at + 1) < close) {
        add_text(c);
        ++at;
        continue;
      }
      size_t inner = at + 1;
      const std::string label = text.substr(inner, close - inner);
      size_t pos = 0;
      // The label is parsed as a string of its own with no stop, so markup opened in it cannot run
      // on into the target or the text after the link.
      Inline link{Inline::LINK, "", text.substr(close + 2, end - close - 2), parse_until(label, pos, "")};
      out.push_back(std::move(link));
      at = end + 1;
    } else {
      add_text(c);
      ++at;
    }
  }
  return out;
}

}  // namespace

std::vector<Inline> parse_inline(const std::string& text) {
  size_t at = 0;
  return parse_until(text, at, "");
}

// Descends into emphasis, strong text and links. A link gives its label, and its target is left
// out.
std::string plain_text(const std::vector<Inline>& pieces) {
  std::string s;
  for (const Inline& p : pieces) s += p.kind == Inline::TEXT || p.kind == Inline::CODE ? p.text : plain_text(p.children);
  return s;
}

}  // namespace zykdoc
