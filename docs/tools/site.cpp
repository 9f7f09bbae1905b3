// Reading the manual's sources into pages and completing them from the
// library's facts: the families' synopses from the header, the parameter
// pages from the parameter tables, the error catalogue.
#include "site.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace zykdoc {
namespace {

// A file that cannot be opened becomes a problem and an empty text, so loading goes on and the
// other checks still run.
std::string read_file(const fs::path& p, std::vector<std::string>& problems) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    problems.push_back(p.string() + ": cannot be read");
    return "";
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains FROM does not
  // loop. FROM must not be empty.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

std::vector<fs::path> sources(const fs::path& dir) {
  std::vector<fs::path> out;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".md") out.push_back(e.path());
  // A directory is listed in no fixed order. Sorting makes the order of the groups and families,
  // and so the output, the same on each run.
  std::sort(out.begin(), out.end());
  return out;
}

// Without an explicit anchor this follows the same rule as parse_blocks, so generated headings can
// be linked like written ones.
Block heading(int level, const std::string& text, const std::string& anchor = "") {
  Block b;
  b.kind = Block::HEADING;
  b.level = level;
  b.text = text;
  b.anchor = anchor.empty() ? make_anchor(plain_text(parse_inline(text))) : anchor;
  return b;
}

// TEXT is Markdown and is parsed later, so text to be shown as it stands has to go through literal
// first.
Block paragraph(const std::string& text) {
  Block b;
  b.kind = Block::PARAGRAPH;
  b.text = text;
  return b;
}

Block code(const std::string& text, const std::string& info = "c") {
  Block b;
  b.kind = Block::CODE;
  b.text = text;
  b.info = info;
  return b;
}

// Text from the library's tables as Markdown that shows it as it is.
std::string literal(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '*' || c == '`' || c == '[' || c == ']' || c == '\\' || c == '|') out += '\\';
    out += c;
  }
  return out;
}

// The placeholder must be a paragraph of its own; inside a longer paragraph it stays as text.
bool placeholder(const Block& b, const std::string& name) {
  return b.kind == Block::PARAGRAPH && b.text == "{{" + name + "}}";
}

// The code spans of inline text, nested ones included.
void code_spans(const std::vector<Inline>& pieces, std::vector<std::string>& out) {
  for (const Inline& p : pieces) {
    if (p.kind == Inline::CODE) out.push_back(p.text);
    code_spans(p.children, out);
  }
}

// The texts of a block that hold inline markup: heading or paragraph, list items and table cells.
// Code blocks give nothing, so check_names and check_links do not look into them.
std::vector<std::string> block_texts(const Block& b) {
  std::vector<std::string> t;
  if (b.kind == Block::HEADING || b.kind == Block::PARAGRAPH) t.push_back(b.text);
  for (const std::string& i : b.items) t.push_back(i);
  for (const auto& row : b.rows) t.insert(t.end(), row.begin(), row.end());
  return t;
}

// The first heading of any level gives the title; a page without headings gets an empty one.
std::string title_of(const std::vector<Block>& blocks) {
  for (const Block& b : blocks)
    if (b.kind == Block::HEADING) return plain_text(parse_inline(b.text));
  return "";
}

// Fills the Site in one pass over the sources, then checks it. It keeps references to the Site and
// the Inputs, so both must outlive it, and run is meant to be called once.
class Loader {
 public:
  Loader(Site& site, const Inputs& in) : site_(site), in_(in) {}

  void run() {
    const std::string header_i = read_file(in_.header_i, site_.problems);
    header_source_ = read_file(in_.header, site_.problems);
    exports_ = read_exports(read_file(in_.exports, site_.problems));
    // The header must be read before the families, because members looks up the prototypes while
    // add_families runs.
    site_.header = read_header(header_i);
    site_.version = in_.version;
    const fs::path root(in_.source);
    add_page("ZYK_Manual", root / "ZYK_Manual.md");
    for (const fs::path& p : sources(root / "doc")) add_page("doc/" + p.stem().string(), p);
    for (const fs::path& p : sources(root / "sub")) add_families(p);
    // Expansion waits until all families are read, since the table of families shows the members
    // and summary of each.
    for (auto& [path, page] : site_.pages) expand(page);
    // Comes after expand, so generated blocks are seen as well. It adds the par/ pages to
    // site_.pages while the loop runs over it, so that container must keep iterators and
    // references valid on insertion, as std::map does.
    for (auto& [path, page] : site_.pages) parameter_tables(page);
    // Runs once the pages and their blocks are complete: it collects the anchors that check_links
    // needs, those of the generated headings and par/ pages included.
    for (auto& [path, page] : site_.pages) finish(page);
    link_codes();
    check_entry_points();
    check_pages();
    check_names();
    check_links();
  }

 private:
  std::vector<Block> parse(const fs::path& p) {
    // Replaced in the raw text before parsing, so the values reach headings, tables and code
    // blocks alike.
    std::string text = replace_all(read_file(p, site_.problems), "{{version}}", in_.version);
    text = replace_all(text, "{{abi}}", in_.abi);
    return parse_blocks(p.string(), text, site_.problems);
  }

  void add_page(const std::string& path, const fs::path& file) {
    Page page;
    page.path = path;
    page.blocks = parse(file);
    // "% also NAME": the page is written under that name too.
    if (!page.blocks.empty() && page.blocks[0].kind == Block::PARAGRAPH && page.blocks[0].text.rfind("% also ", 0) == 0) {
      std::istringstream names(page.blocks[0].text.substr(7));
      // Aliases lie in the page's own directory: "% also b c" on doc/a gives doc/b and doc/c.
      for (std::string n; names >> n;) page.aliases.push_back(fs::path(path).parent_path().string() + "/" + n);
      // The directive is removed so that it does not show up as the page's first paragraph.
      page.blocks.erase(page.blocks.begin());
    }
    site_.pages[path] = std::move(page);
  }

  // A group of families: "# Group", its introduction, then "## name:
  // summary" and the family's text for each family.
  void add_families(const fs::path& file) {
    const std::vector<Block> blocks = parse(file);
    Group group;
    // Points into site_.pages and is kept while further families are inserted, so elements there
    // must not move.
    Page* family = nullptr;
    for (const Block& b : blocks) {
      if (b.kind == Block::HEADING && b.level == 1) {
        group.title = b.text;
        continue;
      }
      if (b.kind == Block::HEADING && b.level == 2) {
        // "abc: text" gives the name "abc" and the summary "text". The name becomes a page path
        // and a man page's file name, so only lower case letters and digits are allowed.
        const size_t colon = b.text.find(':');
        const std::string name = b.text.substr(0, colon);
        if (colon == std::string::npos || !std::regex_match(name, std::regex("[a-z0-9]+"))) {
          site_.problems.push_back(file.string() + ":" + std::to_string(b.line) + ": a family heading is \"name: summary\"");
          // The rejected heading opens no page, so the blocks below it go to the family before it,
          // or to the introduction if there is none.
          continue;
        }
        // Creates the page when it is new. A path that is already set shows that the family was
        // seen before; that is reported, and the new text is added to the same page.
        Page& p = site_.pages["sub/" + name];
        if (!p.path.empty()) site_.problems.push_back(file.string() + ": the family " + name + " twice");
        p.path = "sub/" + name;
        p.summary = b.text.substr(colon + 1);
        p.summary.erase(0, p.summary.find_first_not_of(' '));
        // Copied now, so the "# Group" heading has to stand above the families.
        p.group = group.title;
        // This heading must stay block 0, because man_page starts after it.
        p.blocks.push_back(heading(1, b.text));
        family = &p;
        group.families.push_back(p.path);
        site_.family_order.push_back(p.path);
        continue;
      }
      if (family == nullptr) {
        group.intro.push_back(b);
        continue;
      }
      Block c = b;
      // The family's page starts at level 1, so a "###" of the source becomes level 2, beside the
      // generated Synopsis. Levels 1 and 2 were dealt with above, so the result is 2 or 3.
      if (c.kind == Block::HEADING) --c.level;
      family->blocks.push_back(c);
      // Paragraphs are tried until one yields members. The paragraph has just been added, so the
      // synopsis lands right behind it. Passing the copy c matters, because members appends to
      // family->blocks, which may move its elements.
      if (family->members.empty() && c.kind == Block::PARAGRAPH) members(*family, c);
    }
    if (group.title.empty()) site_.problems.push_back(file.string() + ": a group file begins with \"# Title\"");
    groups_.push_back(std::move(group));
  }

  // The member paragraph: "Entry points: `a_`, `b_`" or "Supplied by the
  // calling program: ...". An entry point family gets its synopsis from
  // the header right after it.
  void members(Page& p, const Block& b) {
    const bool entry = b.text.rfind("Entry points:", 0) == 0;
    p.supplied = b.text.rfind("Supplied by the calling program:", 0) == 0;
    if (!entry && !p.supplied) return;
    // Each code span of the paragraph counts as a member, so it must hold no other code.
    code_spans(parse_inline(b.text), p.members);
    // Supplied routines get no synopsis from the header, as the calling program defines them.
    if (!entry) return;
    std::string synopsis = "#include \"zykdefc.h\"\n\n";
    for (const std::string& m : p.members) {
      const auto f = site_.header.functions.find(m);
      // An undeclared name is left out of the synopsis but stays a member, so it still shows in
      // tables and man pages.
      if (f == site_.header.functions.end()) {
        site_.problems.push_back(p.path + ": " + m + " is not declared in zykdefc.h");
        continue;
      }
      synopsis += format_prototype(f->second.text, 78) + "\n";
    }
    p.blocks.push_back(heading(2, "Synopsis"));
    p.blocks.push_back(code(synopsis));
  }

  // The generated parts: the families of the reference, the catalogue of
  // errors.
  void expand(Page& page) {
    // A new list is built because one placeholder can become many blocks. families reads only the
    // members and summaries of other pages, so the order in which pages are expanded does not
    // matter.
    std::vector<Block> out;
    for (const Block& b : page.blocks) {
      if (placeholder(b, "families"))
        families(out);
      else if (placeholder(b, "errors"))
        errors(out);
      else
        out.push_back(b);
    }
    page.blocks = std::move(out);
  }

  void families(std::vector<Block>& out) {
    for (const Group& g : groups_) {
      out.push_back(heading(2, g.title));
      out.insert(out.end(), g.intro.begin(), g.intro.end());
      Block t;
      t.kind = Block::TABLE;
      t.rows.push_back({"Page", "Entry points", "What it does"});
      for (const std::string& path : g.families) {
        const Page& p = site_.pages[path];
        std::string names;
        for (const std::string& m : p.members) names += (names.empty() ? "`" : ", `") + m + "`";
        // Link targets are page paths from the manual's root; substr(4) cuts "sub/" off for the
        // label.
        t.rows.push_back({"[" + path.substr(4) + "](" + path + ")", names, p.summary});
      }
      out.push_back(t);
    }
  }

  // Each error of the catalogue: its number and name, the title of its
  // report, the notes on it and a table of the detail words it stores.
  void errors(std::vector<Block>& out) {
    const std::vector<DetailRow> details = error_details();
    for (const CatalogueError& e : error_catalogue()) {
      const std::string n = std::to_string(e.number);
      // Points into details, which has to stay alive and unchanged until the rows are written.
      std::vector<const DetailRow*> rows;
      for (const DetailRow& d : details)
        if (d.number == e.number) rows.push_back(&d);
      if (e.name.empty()) {
        // The number is kept with a short notice, so a link to its anchor still works.
        out.push_back(heading(3, n + " (no name)", "err-" + n));
        out.push_back(paragraph("The library reports no error of this number."));
        if (!rows.empty()) site_.problems.push_back("error " + n + " has no name and detail words");
        continue;
      }
      // The anchor depends on the number alone, so links survive a change of the name.
      out.push_back(heading(3, n + " `ZYK_ERR_" + e.name + "`", "err-" + n));
      // The target is fixed to doc/errors, so the errors placeholder has to stand on that page for
      // these links to arrive.
      site_.code_links["ZYK_ERR_" + e.name] = "doc/errors#err-" + n;
      if (!e.title.empty()) out.push_back(paragraph("Report: \"" + literal(e.title) + "\""));
      Block words;
      words.kind = Block::TABLE;
      words.rows.push_back({"Word", "Holds"});
      for (const DetailRow* d : rows) {
        // Notes are written at once and words are gathered, so the notes come before the table
        // whatever the order of the rows.
        if (d->word == "NOTE")
          out.push_back(paragraph(literal(d->text)));
        else
          words.rows.push_back({d->word, literal(d->text)});
      }
      if (rows.empty()) site_.problems.push_back("error " + n + " (" + e.name + ") has no rows in zykerr_details.def");
      // The heading row is there from the start, so a size of 1 means no words were found and no
      // table is needed.
      if (words.rows.size() > 1) out.push_back(words);
    }
  }

  // A table "Parameter | Default | Values | Meaning": the library fills the
  // start values and the set rules of its own parameters; each row with a
  // manual page name becomes a page of par/.
  void parameter_tables(Page& page) {
    std::string section_title, section_anchor;
    for (Block& b : page.blocks) {
      // Remembers the nearest heading above a table, which the parameter pages link back to as
      // their group.
      if (b.kind == Block::HEADING) {
        section_title = plain_text(parse_inline(b.text));
        section_anchor = b.anchor;
      }
      // The four headings must match exactly for a table to be treated as a parameter table;
      // others are left as written.
      if (b.kind != Block::TABLE || b.rows.empty() ||
          b.rows[0] != std::vector<std::string>{"Parameter", "Default", "Values", "Meaning"})
        continue;
      for (size_t r = 1; r < b.rows.size(); ++r) {
        // A reference, so the values filled in below also appear in the table on this page.
        std::vector<std::string>& row = b.rows[r];
        const std::string name = plain_text(parse_inline(row[0]));
        const std::optional<TableParameter> known = table_parameter(name);
        std::string page_name;
        if (known) {
          // The source must leave these two cells empty for a parameter the library knows. Text
          // found there is reported and then replaced by the library's values.
          if (!row[1].empty() || !row[2].empty())
            site_.problems.push_back(page.path + ": " + name + ": its start value and values come from the library's table");
          row[1] = literal(known->start);
          row[2] = literal(known->values);
          page_name = known->page;
        } else {
          if (row[1].empty() || row[2].empty())
            site_.problems.push_back(page.path + ": " + name + " is in no table of the library: give its default and values");
          page_name = lower(name);
        }
        if (documented_.contains(name)) site_.problems.push_back(page.path + ": the parameter " + name + " twice");
        // Recorded before the test for a page name, because check_pages wants each named parameter
        // documented even when it has no page.
        documented_.insert(name);
        if (page_name.empty()) continue;
        parameter_page(page_name, name, known, row, page.path + "#" + section_anchor, section_title);
      }
    }
  }

  void parameter_page(const std::string& page_name, const std::string& name, const std::optional<TableParameter>& known,
                      const std::vector<std::string>& row, const std::string& section, const std::string& group) {
    Page p;
    p.path = "par/" + page_name;
    p.blocks.push_back(heading(1, name));
    p.blocks.push_back(paragraph(row[3]));
    Block t;
    t.kind = Block::TABLE;
    // A parameter from none of the library's tables is described as an integer reached by card or
    // call.
    const std::string kind = known ? (known->real ? "real" : "integer") : "integer (card and call by name)";
    t.rows = {{"Kind", "Default", "Values"}, {kind, row[1], row[2]}};
    p.blocks.push_back(t);
    std::string how;
    if (known && known->real)
      how = "Read it with `zykrgt_`" + std::string(row[2] == "read only" ? "" : " and set it with `zykrst_`");
    else if (row[2].rfind("read only", 0) == 0)
      how = "Read it with `zykigt_`";
    else if (row[2].rfind("none", 0) == 0)
      how = "No call or card reaches it";
    else
      how = "Set it with `zykist_` or the card `" + name + "=value` (`zykset_`), read it with `zykigt_`";
    // The word follows from the parameter's number: number 1 is word 512 and number 10 is word
    // 521.
    if (known)
      how += "; it is word " + std::to_string(511 + known->number) + " of `" + (known->real ? "zykr8_" : "zyki8_") + "`";
    p.blocks.push_back(paragraph(how + ". Group: [" + group + "](" + section + ")."));
    // A clash is only reported; the later parameter then replaces the page.
    if (site_.pages.contains(p.path)) site_.problems.push_back(p.path + ": two parameters share the page");
    site_.pages[p.path] = std::move(p);
    site_.code_links[name] = "par/" + page_name;
  }

  void finish(Page& page) {
    page.title = title_of(page.blocks);
    for (const Block& b : page.blocks) {
      // The insert both records the anchor and tells whether it was there already.
      if (b.kind == Block::HEADING && !page.anchors.insert(b.anchor).second)
        site_.problems.push_back(page.path + ": the anchor #" + b.anchor + " twice");
      if (b.kind == Block::CODE) {
        // The info string is a language and an optional file name: "c demo.c" makes the block an
        // example written to demo.c, while plain "c" only shows it. The generated synopses have no
        // file name and so are not examples.
        std::istringstream info(b.info);
        std::string language, file;
        info >> language >> file;
        if (!file.empty()) site_.examples.push_back({file, b.text});
      }
    }
  }

  void link_codes() {
    for (const std::string& path : site_.family_order)
      for (const std::string& m : site_.pages[path].members) site_.code_links[m] = path;
  }

  // Every function of the header is an entry point of one family and is
  // exported, and the export list holds nothing else.
  void check_entry_points() {
    std::map<std::string, std::string> owner;
    for (const std::string& path : site_.family_order) {
      const Page& p = site_.pages[path];
      if (p.members.empty()) site_.problems.push_back(path + ": no \"Entry points:\" or \"Supplied by the calling program:\" line");
      for (const std::string& m : p.members) {
        // The calling program defines supplied routines, so they have no owner among the entry
        // points and need not be exported.
        if (p.supplied) continue;
        if (owner.contains(m)) site_.problems.push_back(m + " is documented on " + owner[m] + " and on " + path);
        owner[m] = path;
      }
    }
    for (const auto& [name, f] : site_.header.functions) {
      if (!owner.contains(name)) site_.problems.push_back(name + " is declared in zykdefc.h and documented on no page");
      if (!exports_.contains(name)) site_.problems.push_back(name + " is declared in zykdefc.h and not exported");
    }
    for (const std::string& o : site_.header.objects)
      if (!exports_.contains(o)) site_.problems.push_back(o + " is declared in zykdefc.h and not exported");
    for (const std::string& e : exports_)
      if (!site_.header.functions.contains(e) && !site_.header.objects.contains(e))
        site_.problems.push_back(e + " is exported and not declared in zykdefc.h");
    // The names come from the comments of the file in_.header, while the declarations they are
    // compared with were read from in_.header_i.
    for (const std::string& n : names_in_comments(header_source_))
      if (!site_.header.functions.contains(n) && !site_.header.objects.contains(n))
        site_.problems.push_back("zykdefc.h names " + n + " in a comment and declares no such function or block");
  }

  // The pages the library's tables name exist: a family page for each
  // manual page name of an exported or supplied routine, holding those
  // routines, and a parameter page for each parameter with a page name.
  void check_pages() {
    for (const auto& [page, routines] : routine_pages()) {
      for (const std::string& r : routines) {
        const bool exported = exports_.contains(r);
        // contains is asked first because operator[] would create an empty page, which the later
        // checks would then find.
        const bool supplied = site_.pages.contains("sub/" + page) && site_.pages["sub/" + page].supplied;
        // A routine that is neither exported nor supplied by the caller needs no page.
        if (!exported && !supplied_routine(r)) continue;
        const auto p = site_.pages.find("sub/" + page);
        if (p == site_.pages.end()) {
          site_.problems.push_back("sub/" + page + ": no page for " + r);
        } else if (std::find(p->second.members.begin(), p->second.members.end(), r) == p->second.members.end()) {
          site_.problems.push_back("sub/" + page + ": " + r + " is not among its " + (supplied ? "routines" : "entry points"));
        }
      }
    }
    // Two separate demands: a parameter with a page name needs its par/ page, and a named
    // parameter needs a row in some parameter table.
    for (const TableParameter& t : paged_parameters())
      if (!site_.pages.contains("par/" + t.page)) site_.problems.push_back("par/" + t.page + ": " + t.name + " is documented in no parameter table");
    for (const TableParameter& t : named_parameters())
      if (!documented_.contains(t.name)) site_.problems.push_back(t.name + " is a parameter of the library and documented in no parameter table");
  }

  bool supplied_routine(const std::string& name) const {
    for (const auto& [path, p] : site_.pages)
      if (p.supplied && std::find(p.members.begin(), p.members.end(), name) != p.members.end()) return true;
    return false;
  }

  // A code span that names an entry point ("rsdf_") names one that exists.
  void check_names() {
    // The whole span must match and end in an underscore, so `n` or a span with arguments, such as
    // `abc_(n)`, is not checked.
    static const std::regex entry("[a-z][a-z0-9_]*_");
    for (const auto& [path, page] : site_.pages) {
      for (const Block& b : page.blocks) {
        for (const std::string& t : block_texts(b)) {
          std::vector<std::string> spans;
          code_spans(parse_inline(t), spans);
          for (const std::string& s : spans) {
            if (std::regex_match(s, entry) && !site_.header.functions.contains(s) && !site_.header.objects.contains(s) &&
                !supplied_routine(s))
              site_.problems.push_back(path + ": `" + s + "` is no entry point, shared block or supplied routine");
            // errors filled code_links during expand, so these names are known only if some page
            // has the errors placeholder.
            if (s.rfind("ZYK_ERR_", 0) == 0 && !site_.code_links.contains(s))
              site_.problems.push_back(path + ": `" + s + "` is no error of the catalogue");
          }
        }
      }
    }
  }

  void check_links(const Page& page, const std::vector<Inline>& pieces) {
    for (const Inline& p : pieces) {
      if (p.kind == Inline::LINK) {
        const Target t = resolve(site_, page, p.target);
        // Outside addresses are accepted without a check.
        if (t.outside) continue;
        // Looks at the pages' own paths. Aliases are not among them, so a link to an alias is
        // reported as no page.
        const auto to = site_.pages.find(t.path);
        if (to == site_.pages.end())
          site_.problems.push_back(page.path + ": a link to " + p.target + ", which is no page");
        else if (!t.anchor.empty() && !to->second.anchors.contains(t.anchor))
          site_.problems.push_back(page.path + ": a link to " + p.target + ", which is no heading of " + t.path);
      }
      // Goes down into the children, so links inside emphasis or strong text are checked too.
      check_links(page, p.children);
    }
  }

  void check_links() {
    for (const auto& [path, page] : site_.pages)
      for (const Block& b : page.blocks)
        for (const std::string& t : block_texts(b)) check_links(page, parse_inline(t));
  }

  static std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // One source file of sub/, with its families as page paths in the order of the file, which is
  // the order of the table's rows.
  struct Group {
    std::string title;
    std::vector<Block> intro;
    std::vector<std::string> families;
  };

  Site& site_;
  // Held by reference, which is enough because load_site's argument outlives the Loader.
  const Inputs& in_;
  std::string header_source_;
  std::set<std::string> exports_;
  std::vector<Group> groups_;
  // Names of the parameters that have a row in some parameter table, used to find duplicates and
  // later, in check_pages, omissions.
  std::set<std::string> documented_;
};

}  // namespace

Site load_site(const Inputs& in) {
  Site site;
  // Problems do not stop the loading; they are returned in site.problems, and the caller decides
  // what they mean.
  Loader(site, in).run();
  return site;
}

Target resolve(const Site& site, const Page& from, const std::string& target) {
  (void)site;
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 || target.rfind("mailto:", 0) == 0)
    return {"", "", true};
  const size_t hash = target.find('#');
  // "doc/errors#err-3" gives the path "doc/errors" and the anchor "err-3". Paths count from the
  // manual's root, not from the page that holds the link.
  Target t{target.substr(0, hash), hash == std::string::npos ? "" : target.substr(hash + 1), false};
  // A bare "#anchor" has no path and means a heading of the same page.
  if (t.path.empty()) t.path = from.path;
  return t;
}

}  // namespace zykdoc
