// The library's own tables and header as the manual prints them.
#include "facts.hpp"

#include <cctype>
#include <regex>
#include <sstream>

#include "zykdef.hpp"
#include "zykerr.hpp"
#include "zyknamc.hpp"

namespace zykdoc {
namespace {

using zyk::Default;
using zyk::SetCheck;
using zyk::SetRule;

// The cast matters: std::tolower is undefined for a negative char.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A number without a row gives "?" in the printed text instead of an error.
std::string param_name(int k) {
  const zyk::IntParamRow* r = zyk::int_param_row(k);
  return r != nullptr ? std::string(r->name) : "?";
}

std::string start_value(const zyk::IntParamRow& r) {
  switch (r.dflt) {
    case Default::VAL: return std::to_string(r.value);
    case Default::KEEP: return "found at start-up";
    case Default::PAGEW: return "page size / 8";
    case Default::PAGEB: return "page size in bytes";
    case Default::LSEC: return "the larger of page size / 8 and MALIGN";
    // For COPY the value field holds the number of another parameter, not a start value, so its
    // name is printed.
    case Default::COPY: return "the value of " + param_name(int(r.value));
    case Default::MDHOW:
    case Default::MDWHEN:
    case Default::MDINIT: return "chosen at start-up";
  }
  return "";
}

std::string bound(int64_t v) { return std::to_string(v); }

// The range of a set request: "1 to 256", ">= 0", "<= 3", with the bounds
// that other parameters set named.
std::string range(const zyk::IntParamRow& r) {
  // NOLO and NOHI mean no fixed bound and become empty strings. A reference number of 0 means that
  // no other parameter sets a bound. A fixed low bound of 1 with a reference to MALIGN gives
  // "max(1, MALIGN)"; without a high bound the result is ">= max(1, MALIGN)".
  std::string lo = r.lo == zyk::NOLO ? "" : bound(r.lo);
  std::string hi = r.hi == zyk::NOHI ? "" : bound(r.hi);
  if (r.loref != 0) lo = lo.empty() ? param_name(r.loref) : "max(" + lo + ", " + param_name(r.loref) + ")";
  if (r.hiref != 0) hi = hi.empty() ? param_name(r.hiref) : "min(" + hi + ", " + param_name(r.hiref) + ")";
  std::string s;
  if (lo.empty() && hi.empty())
    s = "any";
  else if (hi.empty())
    s = ">= " + lo;
  else if (lo.empty())
    s = "<= " + hi;
  else
    s = lo + " to " + hi;
  // The low bound is also the step: a low bound of 8 without a high one reads ">= 8, a multiple of
  // 8".
  if (r.check == SetCheck::MULT) s += ", a multiple of " + bound(r.lo);
  if (r.check == SetCheck::LOCKREF) s += " (not below the current value until KEY is given)";
  if (r.check == SetCheck::OPENHI) s += " (no upper bound while NOOPEN is set)";
  return s;
}

std::string values(const zyk::IntParamRow& r) {
  switch (r.rule) {
    case SetRule::ANY: return "any";
    case SetRule::RANGE: return range(r);
    case SetRule::RO:
    case SetRule::ROV: return "read only";
    case SetRule::START: return "read only (fixed at start-up)";
    case SetRule::LOCK: return "hidden (KEY); " + range(r);
    case SetRule::NONAME: return "none: no call or card reaches it";
    case SetRule::UNIT: return "6, or a unit from " + bound(r.lo) + " to " + bound(r.hi) + " that is open";
  }
  return "";
}

// The page name is the parameter's name in lower case, or empty if the row has no page. Read-only
// parameters still count as settable here; only NONAME rows do not.
TableParameter from_row(const zyk::IntParamRow& r) {
  return {std::string(r.name), r.lower ? lower(r.name) : "", false, r.k, start_value(r), values(r),
          r.rule != SetRule::NONAME};
}

TableParameter from_row(const zyk::RealParamRow& r) {
  std::ostringstream v;
  // The stream prints 0.1 as "0.1", where std::to_string would give "0.100000".
  v << r.value;
  std::string access = r.access == zyk::RealAccess::RW ? "any" : r.access == zyk::RealAccess::RO ? "read only" : "0 to 100";
  return {std::string(r.name), lower(r.tablename), true, r.k, v.str(), access, true};
}

// Makes declarations comparable however they were spaced: "f_ ( int a ,  int b )" becomes "f_ (int
// a, int b)". Runs of white space, line breaks included, shrink to one blank first, so the pair
// removal below has single blanks to deal with.
std::string squeeze(const std::string& s) {
  std::string out;
  for (const char c : s) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (!out.empty() && out.front() == ' ') out.erase(0, 1);
  // No blank inside the brackets' edges or before a comma.
  for (const std::string& pair : {std::string("( "), std::string(" )"), std::string(" ,")}) {
    // The blank is the first character of " )" and " ," but the second of "( ", hence the two
    // positions. Each pass removes one character, so the loop ends.
    for (size_t at; (at = out.find(pair)) != std::string::npos;) out.erase(pair[0] == ' ' ? at : at + 1, 1);
  }
  return out;
}

}  // namespace

// The match is exact, case included, and the integer table is searched first.
std::optional<TableParameter> table_parameter(const std::string& name) {
  for (const zyk::IntParamRow& r : zyk::kIntParams)
    if (r.name == name) return from_row(r);
  for (const zyk::RealParamRow& r : zyk::kRealParams)
    if (r.name == name) return from_row(r);
  return std::nullopt;
}

std::vector<TableParameter> paged_parameters() {
  std::vector<TableParameter> out;
  for (const zyk::IntParamRow& r : zyk::kIntParams)
    if (r.lower) out.push_back(from_row(r));
  for (const zyk::RealParamRow& r : zyk::kRealParams) out.push_back(from_row(r));
  return out;
}

// Real parameters are left out, while read-only integer ones are included.
std::vector<TableParameter> named_parameters() {
  std::vector<TableParameter> out;
  for (const zyk::IntParamRow& r : zyk::kIntParams)
    if (r.rule != SetRule::NONAME) out.push_back(from_row(r));
  return out;
}

std::vector<CatalogueError> error_catalogue() {
  std::vector<CatalogueError> out;
  for (int n = 1; n <= zyk::err::LAST; ++n) {
    const zyk::ErrorRow& r = zyk::error_row(n);
    out.push_back({n, std::string(r.name), std::string(r.title)});
  }
  return out;
}

// The included file holds ZYK_ERROR_WORD rows, which the macro turns into table entries with the
// word as a string. Their order in that file is kept, and it matters where one word has several
// cases.
std::vector<DetailRow> error_details() {
  static constexpr struct {
    int number;
    const char* word;
    const char* text;
  } kRows[] = {
#define ZYK_ERROR_WORD(n, WORD, text) {n, #WORD, text},
#include "zykerr_details.def"
#undef ZYK_ERROR_WORD
  };
  std::vector<DetailRow> out;
  for (const auto& r : kRows) out.push_back({r.number, r.word, r.text});
  return out;
}

// Ids without a generic name are left out. The routines of a page stay in id order, in lower case
// with "_" added.
std::map<std::string, std::vector<std::string>> routine_pages() {
  std::map<std::string, std::vector<std::string>> out;
  for (int id = 1; id <= zyk::rid::LAST_USER_CALLABLE; ++id) {
    const std::string_view page = zyk::generic_name(id);
    if (!page.empty()) out[std::string(page)].push_back(lower(zyk::routine_table_name(id)) + "_");
  }
  return out;
}

// Cuts the text at ";", "{" and "}" and sorts each piece by its shape. Line markers have to be
// gone already: a piece that starts with "#" matches neither pattern, so the declaration after the
// marker would be lost. Text after the last separator is ignored.
Header read_header(const std::string& preprocessed) {
  Header h;
  std::string statement;
  for (const char c : preprocessed) {
    if (c != ';' && c != '{' && c != '}') {
      statement += c;
      continue;
    }
    const std::string s = squeeze(statement);
    statement.clear();
    if (s.empty() || s.rfind("typedef", 0) == 0) continue;
    static const std::regex object(R"(^extern .*\b([A-Za-z_][A-Za-z0-9_]*)\s*\[.*$)");
    // The lazy match takes the first name before a bracket, so a callback argument does not
    // replace the function's own name. Only names that end in "_" and do not start with "__" are
    // kept.
    static const std::regex function(R"(^[A-Za-z_].*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\(.*\)$)");
    std::smatch m;
    if (std::regex_match(s, m, object))
      h.objects.insert(m[1]);
    else if (std::regex_match(s, m, function) && m[1].str().back() == '_' && m[1].str().rfind("__", 0) != 0)
      h.functions[m[1]] = {m[1], s};
  }
  return h;
}

std::set<std::string> names_in_comments(const std::string& source) {
  std::set<std::string> out;
  for (size_t at = source.find("/*"); at != std::string::npos; at = source.find("/*", at)) {
    // An unclosed comment runs to the end of the text; the position then becomes npos and the
    // search stops.
    const size_t end = source.find("*/", at);
    const std::string comment = source.substr(at, end - at);
    at = end == std::string::npos ? end : end + 2;
    std::string word;
    // One step past the end supplies a blank, which finishes a word that ends the comment.
    for (size_t i = 0; i <= comment.size(); ++i) {
      const char c = i < comment.size() ? comment[i] : ' ';
      // "?" counts as part of a word so that zyk?lg_ is seen whole and rejected; split there, it
      // would leave "lg_" as a false name.
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '?') {
        word += c;
        continue;
      }
      // Names of a family written with a wildcard (zyk?lg_) or a generic
      // "x" for the type letters (xxdf_, xgeadd_) stand for several and are
      // not checked.
      if (word.size() > 2 && word.back() == '_' && std::islower(static_cast<unsigned char>(word[0])) &&
          word.find('?') == std::string::npos && word[0] != 'x')
        out.insert(word);
      word.clear();
    }
  }
  return out;
}

std::set<std::string> read_exports(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = squeeze(line);
    if (!line.empty() && line[0] != '#') out.insert(line);
  }
  return out;
}

// Expects text as read_header stores it, ending in ")". The extra 1 in the width test is for the
// semicolon. At width 20, "void f_(int a, int b)" needs 22 columns, so "int b);" goes on a second
// line, indented by 8.
std::string format_prototype(const std::string& text, size_t width) {
  if (text.size() + 1 <= width) return text + ";";
  const size_t open = text.find('(');
  std::vector<std::string> args;
  std::string arg;
  int depth = 0;
  for (size_t i = open + 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    // Only commas at depth 0 separate arguments; those inside a callback's own brackets stay with
    // it.
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (c == ',' && depth == 0) {
      args.push_back(squeeze(arg));
      arg.clear();
    } else {
      arg += c;
    }
  }
  args.push_back(squeeze(arg));
  const std::string indent(open + 1, ' ');
  std::string out = text.substr(0, open + 1);
  size_t column = out.size();
  for (size_t a = 0; a < args.size(); ++a) {
    const std::string piece = args[a] + (a + 1 < args.size() ? "," : ");");
    // The first argument stays on the opening line, and an argument wider than the line is not
    // split.
    if (a > 0 && column + 1 + piece.size() > width) {
      out += "\n" + indent;
      column = indent.size();
    } else if (a > 0) {
      out += " ";
      ++column;
    }
    out += piece;
    column += piece.size();
  }
  return out;
}

}  // namespace zykdoc
