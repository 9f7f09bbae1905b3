// The Markdown the manual is written in, read into blocks and inline
// pieces that the HTML and the man-page writers both render. It is the
// plain subset the manual uses: headings (with an optional {#anchor}),
// paragraphs, one level of bulleted or numbered lists, pipe tables, fenced
// code, and inline code, emphasis, strong text and links.
#pragma once

#include <string>
#include <vector>

namespace zykdoc {

struct Block {
  enum Kind { HEADING, PARAGRAPH, LIST, TABLE, CODE };
  Kind kind = PARAGRAPH;
  int level = 0;       // heading level, 1 to 4
  std::string anchor;  // heading anchor, explicit or made from the text
  std::string text;    // heading or paragraph text, or the code itself
  std::string info;    // the info string of a code fence
  bool ordered = false;
  std::vector<std::string> items;               // list items
  std::vector<std::vector<std::string>> rows;   // table rows, the first the heading row
  int line = 0;                                 // where the block starts in its file
};

// Reads TEXT (the file PATH, for messages) into blocks; a malformed
// construct is reported to ERRORS as "PATH:LINE: what".
std::vector<Block> parse_blocks(const std::string& path, const std::string& text,
                                std::vector<std::string>& errors);

struct Inline {
  enum Kind { TEXT, CODE, EMPHASIS, STRONG, LINK };
  Kind kind = TEXT;
  std::string text;              // TEXT and CODE
  std::string target;            // LINK
  std::vector<Inline> children;  // EMPHASIS, STRONG and LINK
};

// The inline pieces of a heading, paragraph, item or cell.
std::vector<Inline> parse_inline(const std::string& text);

// The text of inline pieces without their markup.
std::string plain_text(const std::vector<Inline>& pieces);

// An anchor made from a heading's text: lower case, runs of other
// characters than letters and digits as one "-".
std::string make_anchor(const std::string& text);

}  // namespace zykdoc
