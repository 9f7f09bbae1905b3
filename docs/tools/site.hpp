// The manual as a set of pages: the chapters (doc/), the entry point
// families (sub/), the parameters (par/) and the contents page, read from
// the Markdown sources and completed from the library's own facts, with the
// checks that keep the two in agreement.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "facts.hpp"
#include "markdown.hpp"

namespace zykdoc {

struct Page {
  std::string path;   // "doc/ch_1", "sub/xxdf", "par/maxmd", "ZYK_Manual"
  std::string title;  // the text of its first heading
  std::vector<Block> blocks;
  std::set<std::string> anchors;
  std::vector<std::string> aliases;  // further paths the same page is written to
  // An entry point family:
  std::vector<std::string> members;  // the entry points (or supplied routines) it covers
  bool supplied = false;             // routines the calling program supplies
  std::string summary;               // what the family does, one line
  std::string group;                 // the title of its group in the reference
};

// A complete program of the manual, which the tests compile and run.
struct Example {
  std::string file;  // its file name
  std::string text;
};

struct Inputs {
  std::string source;       // the directory of the Markdown sources
  std::string header_i;     // the C header, preprocessed
  std::string header;       // the C header as written
  std::string exports;      // the committed export list
  std::string version;      // the release, as the pages print it
  std::string abi;          // the ABI version, the N of the soname libzyk.so.N
};

struct Site {
  std::map<std::string, Page> pages;
  std::vector<std::string> family_order;          // the family pages in reference order
  std::map<std::string, std::string> code_links;  // code text -> "path" or "path#anchor"
  std::vector<Example> examples;
  std::vector<std::string> problems;              // disagreements and dead links
  Header header;
  std::string version;
};

Site load_site(const Inputs& in);

// The page path and anchor of a link target written in the sources
// ("doc/ch_3#restart", "#restart", "par/maxmd"); empty when it names no
// page of the manual (an outside address).
struct Target {
  std::string path, anchor;
  bool outside = false;
};
Target resolve(const Site& site, const Page& from, const std::string& target);

}  // namespace zykdoc
