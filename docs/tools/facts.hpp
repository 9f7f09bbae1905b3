// What the manual takes from the library itself rather than from its own
// text: the parameter tables (names, manual page names, start values, set
// rules), the error catalogue, the routine ids' manual page names, the
// prototypes of the C header and the list of exported symbols. The pages
// print these, so that the manual and the library cannot tell two stories.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zykdoc {

// A parameter the library's tables know, by the name it is set with.
struct TableParameter {
  std::string name;       // upper case, as zykist_/zykrst_ take it
  std::string page;       // manual page name ("" when it has none)
  bool real = false;
  int number = 0;         // k: the word 511 + k of zyki8_ (integer) or zykr8_ (real)
  std::string start;      // start value, as the manual prints it
  std::string values;     // what a set request may give it
  bool settable = true;   // false for words without a handler
};

// The parameter NAME of the tables, or nothing.
std::optional<TableParameter> table_parameter(const std::string& name);
// Every parameter of the tables that has a manual page name.
std::vector<TableParameter> paged_parameters();
// Every integer parameter of the table that a call by name can reach.
std::vector<TableParameter> named_parameters();

struct CatalogueError {
  int number = 0;
  std::string name;   // without ZYK_ERR_; empty for a number without one
  std::string title;  // the first line of the report's explanation, or ""
};
std::vector<CatalogueError> error_catalogue();

// One row of the detail words of an error: what word WORD (D1..D9, R1..R9)
// holds, or a NOTE on the error as a whole; several rows of one word are
// its cases, in order.
struct DetailRow {
  int number = 0;
  std::string word;
  std::string text;
};
std::vector<DetailRow> error_details();

// The manual page names of the routine ids 1..147 and the routine names
// they cover: "xxdf" -> {"rsdf_", ..., "cndf_"}.
std::map<std::string, std::vector<std::string>> routine_pages();

// One function the C header declares.
struct Prototype {
  std::string name;  // rsdf_
  std::string text;  // the declaration, spaces normalised, without ";"
};

// The functions of the C header, from its preprocessed text, and the names
// of its external objects (the shared state blocks).
struct Header {
  std::map<std::string, Prototype> functions;
  std::set<std::string> objects;
};
Header read_header(const std::string& preprocessed);

// The entry point names a header's comments mention (a word ending in "_"
// that is declared, or that looks like one: letters, digits and "_").
std::set<std::string> names_in_comments(const std::string& header_source);

// The symbols of the committed export list (comments and blank lines skipped).
std::set<std::string> read_exports(const std::string& text);

// A prototype laid out for a synopsis: one line when it fits WIDTH, else the
// arguments one after another under the first.
std::string format_prototype(const std::string& text, size_t width);

}  // namespace zykdoc
