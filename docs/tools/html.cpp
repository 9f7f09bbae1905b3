// The manual's pages in HTML.
#include "exec/text/html.hpp"
#include "writers.hpp"

namespace zykdoc {
namespace {

// The same escaping as the dashboard's pages.
std::string escape(const std::string& s) { return zyk::html_escape(s); }

// Turns one page into a full HTML document: page() sets the frame, block() handles each block, and
// inline_html() the text within it. Site and page are held by reference, so both must outlive the
// writer.
class Writer {
 public:
  // A page of doc/, sub/ or par/ reaches the others one directory up.
  Writer(const Site& site, const Page& page) : site_(site), page_(page) {
    // One "../" for each slash: "doc/errors" gives "../", a page at the top gives nothing. Every
    // link starts from there, so the pages work from any directory.
    for (const char c : page.path)
      if (c == '/') up_ += "../";
  }

  std::string page() {
    std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>ZYKlib: " +
                    escape(page_.title) + "</title>\n<link rel=\"stylesheet\" href=\"" + up_ + "zyk.css\">\n</head>\n<body>\n";
    s += "<nav><a href=\"" + href("ZYK_Manual", "") + "\">Contents</a> | <a href=\"" + href("doc/reference", "") +
         "\">Entry points</a> | <a href=\"" + href("doc/parameters", "") + "\">Parameters</a> | <a href=\"" +
         href("doc/errors", "") + "\">Errors</a></nav>\n<main>\n";
    for (const Block& b : page_.blocks) s += block(b);
    s += "</main>\n<footer>ZYKlib release " + escape(site_.version) + " | <a href=\"" + href("doc/copyright", "") +
         "\">Copyright</a></footer>\n</body>\n</html>\n";
    return s;
  }

 private:
  // PATH is counted from the top of the manual and has no extension.
  std::string href(const std::string& path, const std::string& anchor) const {
    return up_ + path + ".html" + (anchor.empty() ? "" : "#" + anchor);
  }

  // Targets outside the manual are kept as written, apart from escaping. A target on this page
  // becomes a bare "#anchor", which needs no file name.
  std::string link_to(const std::string& target) const {
    const Target t = resolve(site_, page_, target);
    if (t.outside) return escape(target);
    if (t.path == page_.path) return "#" + t.anchor;
    return href(t.path, t.anchor);
  }

  // IN_LINK is passed down through emphasis and strong text, because HTML does not allow one link
  // inside another: code within a link stays plain.
  std::string inline_html(const std::vector<Inline>& pieces, bool in_link = false) const {
    std::string s;
    for (const Inline& p : pieces) {
      switch (p.kind) {
        case Inline::TEXT: s += escape(p.text); break;
        case Inline::CODE: {
          const std::string c = "<code>" + escape(p.text) + "</code>";
          const auto to = site_.code_links.find(p.text);
          // Code also stays plain when its link leads to this same page. "doc/errors#e5" is
          // compared as "doc/errors"; without a "#", find gives npos and substr keeps the whole
          // target.
          if (in_link || to == site_.code_links.end() || to->second.substr(0, to->second.find('#')) == page_.path)
            s += c;
          else
            s += "<a href=\"" + link_to(to->second) + "\">" + c + "</a>";
          break;
        }
        case Inline::EMPHASIS: s += "<em>" + inline_html(p.children, in_link) + "</em>"; break;
        case Inline::STRONG: s += "<strong>" + inline_html(p.children, in_link) + "</strong>"; break;
        case Inline::LINK:
          s += "<a href=\"" + link_to(p.target) + "\">" + inline_html(p.children, true) + "</a>";
          break;
      }
    }
    return s;
  }

  std::string text(const std::string& markdown) const { return inline_html(parse_inline(markdown)); }

  // Headings, paragraphs, list items and table cells go through the inline parser; code blocks are
  // only escaped, so markup characters in them show as typed.
  std::string block(const Block& b) const {
    switch (b.kind) {
      case Block::HEADING: {
        const std::string h = "h" + std::to_string(b.level);
        return "<" + h + " id=\"" + escape(b.anchor) + "\">" + text(b.text) + "</" + h + ">\n";
      }
      case Block::PARAGRAPH: return "<p>" + text(b.text) + "</p>\n";
      case Block::LIST: {
        const std::string tag = b.ordered ? "ol" : "ul";
        std::string s = "<" + tag + ">\n";
        for (const std::string& i : b.items) s += "<li>" + text(i) + "</li>\n";
        return s + "</" + tag + ">\n";
      }
      case Block::TABLE: {
        std::string s = "<table>\n<thead>\n<tr>";
        // The first row is the heading, so a table block needs at least one row; with no more than
        // that the body is empty.
        for (const std::string& c : b.rows[0]) s += "<th>" + text(c) + "</th>";
        s += "</tr>\n</thead>\n<tbody>\n";
        for (size_t r = 1; r < b.rows.size(); ++r) {
          s += "<tr>";
          for (const std::string& c : b.rows[r]) s += "<td>" + text(c) + "</td>";
          s += "</tr>\n";
        }
        return s + "</tbody>\n</table>\n";
      }
      case Block::CODE: return "<pre><code>" + escape(b.text) + "</code></pre>\n";
    }
    return "";
  }

  const Site& site_;
  const Page& page_;
  std::string up_;
};

}  // namespace

std::string html_page(const Site& site, const Page& page) { return Writer(site, page).page(); }

// Has to be stored as zyk.css at the top of the manual, where each page's link points. It styles
// elements only, since the writer gives out no classes.
std::string style_sheet() {
  return "body { font-family: sans-serif; margin: 0; color: #222; }\n"
         "nav, footer { background: #e8eef6; padding: 0.5em 1em; }\n"
         "main { max-width: 60em; padding: 0 1em 2em 1em; }\n"
         "h1 { font-size: 1.6em; } h2 { font-size: 1.3em; margin-top: 1.6em; } h3 { font-size: 1.1em; }\n"
         "code, pre { font-family: monospace; }\n"
         "pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }\n"
         "table { border-collapse: collapse; margin: 0.8em 0; }\n"
         "th, td { border: 1px solid #bbb; padding: 0.25em 0.5em; vertical-align: top; text-align: left; }\n"
         "th { background: #eef; }\n";
}

}  // namespace zykdoc
