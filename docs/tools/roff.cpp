// The man pages of the entry point families, in the man macros with tbl
// tables, from the same blocks as the HTML pages.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "writers.hpp"

namespace zykdoc {
namespace {

// Text as troff reads it: the backslash as \e, and every character beyond
// ASCII (the manual writes ·, −, ≤, ᵀ) as its code point, \[uXXXX], so that
// the page reads the same whatever input encoding man assumes.
std::string escape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      out += "\\e";
    } else if (c < 0x80) {
      out += char(c);
    } else {
      // The lead byte tells how many continuation bytes follow: one, two or three.
      const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      // The mask keeps the lead byte's own bits, 5, 4 or 3 of them. For "≤", bytes E2 89 A4, cp
      // goes from 2 to 0x89 to 0x2264, which gives \[u2264].
      uint32_t cp = c & (0x3F >> extra);
      // The bound on i stops at the end of the string if a sequence is cut short.
      for (int k = 0; k < extra && i + 1 < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F);
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\[u%04X]", unsigned(cp));
      out += hex;
    }
  }
  return out;
}

// A text line must not begin with a control character.
std::string line(const std::string& s) {
  // "\&" prints nothing but takes the first place on the line, so the dot or quote after it is
  // read as text.
  return !s.empty() && (s[0] == '.' || s[0] == '\'') ? "\\&" + s : s;
}

// Must run before escape, as man_page does it: afterwards it would also change the letters of the
// escapes, such as the "e" of "\e".
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string inline_roff(const std::vector<Inline>& pieces) {
  std::string s;
  for (const Inline& p : pieces) {
    switch (p.kind) {
      case Inline::TEXT: s += escape(p.text); break;
      case Inline::CODE: s += "\\fB" + escape(p.text) + "\\fR"; break;
      case Inline::EMPHASIS: s += "\\fI" + inline_roff(p.children) + "\\fR"; break;
      case Inline::STRONG: s += "\\fB" + inline_roff(p.children) + "\\fR"; break;
      // A web address is printed in parentheses after the label, since a reader of the terminal
      // page cannot follow it otherwise. For a link within the manual only the label is kept.
      case Inline::LINK:
        s += inline_roff(p.children);
        if (p.target.rfind("http", 0) == 0) s += " (" + escape(p.target) + ")";
        break;
    }
  }
  return s;
}

// Turns Markdown into one guarded line. The guard looks at the first character only, which
// suffices because parse_blocks joins the lines of a paragraph or item with spaces.
std::string text(const std::string& markdown) { return line(inline_roff(parse_inline(markdown))); }

std::string code_lines(const std::string& code) {
  std::string s = ".RS 4\n.nf\n";
  std::istringstream in(code);
  // The guard is added after escaping; the other way round, escape would turn the backslash of
  // "\&" into "\e".
  for (std::string l; std::getline(in, l);) s += line(escape(l)) + "\n";
  return s + ".fi\n.RE\n";
}

std::string table(const Block& b) {
  std::string s = ".TS\nallbox;\n";
  const size_t n = b.rows[0].size();
  // The first format line makes the heading row bold, and the second serves the rows after it. For
  // three columns they read "lB lB lB" and "l l lx.": the x widens the last column to fill the
  // line and the dot ends the format.
  for (size_t c = 0; c < n; ++c) s += c + 1 < n ? "lB " : "lB\n";
  for (size_t c = 0; c < n; ++c) s += c + 1 < n ? "l " : "lx.\n";
  for (size_t r = 0; r < b.rows.size(); ++r) {
    for (size_t c = 0; c < n; ++c) {
      // Cells are text blocks, so that long ones are filled and wrapped. tbl wants "T{" at the end
      // of a line and "T}" at the start of one, hence the line breaks around the text.
      s += "T{\n" + text(b.rows[r][c]) + "\nT}";
      s += c + 1 < n ? "\t" : "\n";
    }
  }
  return s + ".TE\n";
}

}  // namespace

std::string man_page(const Site& site, const Page& family) {
  const std::string name = family.path.substr(family.path.find('/') + 1);
  // The comment line with "t" must come first in the page; it tells man to run tbl on it.
  std::string s = "'\\\" t\n.TH " + upper(name) + " 3 \"\" \"ZYKlib " + escape(site.version) + "\" \"ZYKlib manual\"\n";
  std::string members;
  for (const std::string& m : family.members) members += (members.empty() ? "" : ", ") + escape(m);
  s += ".SH NAME\n" + members + " \\- " + escape(family.summary) + "\n";
  bool members_seen = false, described = false, in_synopsis = false;
  // Block 0 is the "name: summary" heading that add_families puts there, and the NAME section
  // already gives both.
  for (size_t i = 1; i < family.blocks.size(); ++i) {
    const Block& b = family.blocks[i];
    // The first member paragraph is left out because NAME lists the same routines.
    if (!members_seen && b.kind == Block::PARAGRAPH &&
        (b.text.rfind("Entry points:", 0) == 0 || b.text.rfind("Supplied by the calling program:", 0) == 0)) {
      members_seen = true;
      continue;
    }
    if (b.kind == Block::HEADING) {
      const std::string h = plain_text(parse_inline(b.text));
      // Family headings are one level higher here than in the source, so the generated Synopsis
      // has level 2.
      in_synopsis = b.level <= 2 && h == "Synopsis";
      if (b.level <= 2) {
        s += ".SH " + escape(upper(h)) + "\n";
        // A section other than Synopsis makes an added DESCRIPTION heading unnecessary.
        described = described || !in_synopsis;
      } else {
        s += ".SS " + escape(h) + "\n";
      }
      continue;
    }
    // Text outside the synopsis that comes before another section gets this heading. A page with
    // members, synopsis and then a paragraph reads NAME, SYNOPSIS, DESCRIPTION.
    if (!described && !in_synopsis) {
      s += ".SH DESCRIPTION\n";
      described = true;
    }
    switch (b.kind) {
      case Block::PARAGRAPH: s += ".PP\n" + text(b.text) + "\n"; break;
      case Block::LIST: {
        int n = 0;
        for (const std::string& item : b.items)
          s += (b.ordered ? ".IP " + std::to_string(++n) + ". 4\n" : ".IP \\(bu 2\n") + text(item) + "\n";
        break;
      }
      case Block::TABLE: s += table(b); break;
      case Block::CODE: s += code_lines(b.text); break;
      case Block::HEADING: break;
    }
    // The synopsis ends with its code block, so a paragraph right after it starts the description.
    if (in_synopsis && b.kind == Block::CODE) in_synopsis = false;
  }
  s += ".SH SEE ALSO\nThe page sub/" + escape(name) + ".html of the ZYKlib manual (ZYK_Manual.html in the\n"
       "documentation directory), which links the chapters, the parameters and the errors.\n";
  return s;
}

// A page that only sources the family's page. The path counts from the directory above man3, and
// substr drops the "sub/" of the page's path.
std::string man_alias(const Page& family) {
  return ".so man3/" + family.path.substr(family.path.find('/') + 1) + ".3\n";
}

}  // namespace zykdoc
