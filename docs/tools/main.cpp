// zykmanual: writes the manual from its Markdown sources and the library's
// own tables and header.
//
//   zykmanual --source DIR --header-i FILE --header FILE --exports FILE
//             --version RELEASE [--abi N] [--html DIR] [--man DIR] [--examples DIR]
//             [--check]
//
// The sources' {{version}} and {{abi}} become RELEASE and N.
// --html: the pages (ZYK_Manual.html and index.html, doc/, sub/, par/,
// zyk.css); --man: man3/ with a page for each entry point family and one
// for each entry point that sources it; --examples: the complete programs
// of the manual. Disagreements between the manual and the library (an entry
// point documented nowhere, a page the tables name that does not exist, a
// link to no page) are printed; --check writes nothing and exits 1 when
// there is any.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "site.hpp"
#include "writers.hpp"

namespace fs = std::filesystem;
using namespace zykdoc;

namespace {

std::set<fs::path> written;

bool write(const fs::path& p, const std::string& text) {
  written.insert(p);
  fs::create_directories(p.parent_path());
  // Unchanged files keep their time, so that what depends on them is not
  // made again.
  {
    std::ifstream in(p, std::ios::binary);
    if (in) {
      const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == text) return true;
    }
  }
  std::ofstream out(p, std::ios::binary);
  out << text;
  return bool(out);
}

// Removes the files of DIR with the extension EXT that this run did not
// write: pages of a family or parameter the manual no longer has.
void remove_stale(const fs::path& dir, const std::string& ext) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext && !written.contains(e.path())) fs::remove(e.path(), ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") {
      check = true;
    } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
      opt[a.substr(2)] = argv[++i];
    } else {
      std::fprintf(stderr, "zykmanual: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  for (const char* required : {"source", "header-i", "header", "exports", "version"}) {
    if (!opt.contains(required)) {
      std::fprintf(stderr, "zykmanual: --%s is missing\n", required);
      return 2;
    }
  }
  const Site site =
      load_site({opt["source"], opt["header-i"], opt["header"], opt["exports"], opt["version"], opt["abi"]});
  for (const std::string& p : site.problems) std::fprintf(stderr, "zykmanual: %s\n", p.c_str());
  if (check) return site.problems.empty() ? 0 : 1;

  bool ok = true;
  if (opt.contains("html")) {
    const fs::path html = opt["html"];
    for (const auto& [path, page] : site.pages) {
      const std::string text = html_page(site, page);
      ok = write(html / (path + ".html"), text) && ok;
      for (const std::string& alias : page.aliases) ok = write(html / (alias + ".html"), text) && ok;
    }
    // The manual's own directory opens on its contents.
    ok = write(html / "index.html", html_page(site, site.pages.at("ZYK_Manual"))) && ok;
    ok = write(html / "zyk.css", style_sheet()) && ok;
    for (const char* dir : {"", "doc", "sub", "par"}) remove_stale(html / dir, ".html");
  }
  if (opt.contains("man")) {
    const fs::path man = fs::path(opt["man"]) / "man3";
    for (const std::string& path : site.family_order) {
      const Page& family = site.pages.at(path);
      ok = write(man / (path.substr(4) + ".3"), man_page(site, family)) && ok;
      for (const std::string& m : family.members) ok = write(man / (m + ".3"), man_alias(family)) && ok;
    }
    remove_stale(man, ".3");
  }
  if (opt.contains("examples"))
    for (const Example& e : site.examples) ok = write(fs::path(opt["examples"]) / e.file, e.text) && ok;
  if (!ok) std::fprintf(stderr, "zykmanual: a file could not be written\n");
  return ok ? 0 : 1;
}
