// The Links page (useful documents) and the Help page: the quick start guide
// of the demonstration application, the documentation link of an example
// program, or nothing.
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/pages.hpp"
#include "zykdef.hpp"

// The maker's web site (empty: the manual location) and support address
// (empty: the e-mail line has no link), chosen when the library is built.
#ifndef ZYK_MAKER_SITE
#define ZYK_MAKER_SITE ""
#endif
#ifndef ZYK_SUPPORT_EMAIL
#define ZYK_SUPPORT_EMAIL ""
#endif

namespace zyk {
namespace {

constexpr const char kGpuTable[] =
    "https://docs.nvidia.com/cuda/cuda-c-programming-guide/index.html#arithmetic-instructions";
constexpr const char kGpuList[] = "https://developer.nvidia.com/cuda-gpus";
// Highest example number that gets a documentation link. example_number reads at most two digits,
// so a limit above 99 would need its length test changed as well.
constexpr int kLastExample = 24;

// The fallback is resolved on each call, so it follows the manual location in force when the page
// is drawn. The result is already escaped and goes straight into link(); a caller must not escape
// it again.
std::string maker_site() {
  const std::string site = ZYK_MAKER_SITE;
  return html_escape(site.empty() ? zykrpt_.manualDir : site);
}

// Neither argument is escaped here. The target must arrive escaped, and the text may hold markup,
// as the spans around the library names do. The new tab leaves the dashboard page open behind it.
std::string link(const std::string& target, const std::string& text) {
  return "<a href=\"" + target + "\" target=\"_blank\">" + text + "</a>";
}

// The example number n of a name "Example_n" with n from 1 to 24 in decimal
// digits; 0 for any other name.
int example_number(std::string_view name) {
  constexpr std::string_view prefix = "Example_";
  // The match is exact in case and includes the underscore, so "example_3" and "Example3" both
  // give 0.
  if (!name.starts_with(prefix)) return 0;
  const std::string_view digits = name.substr(prefix.size());
  // A bare "Example_" stops here. The two-digit limit also keeps n at 99 or less, so the sum below
  // cannot overflow however long the name is.
  if (digits.empty() || digits.size() > 2) return 0;
  int n = 0;
  for (const char c : digits) {
    // One character that is no digit rejects the whole name: "Example_3b" gives 0, not 3. Signs
    // and blanks are refused in the same way.
    if (c < '0' || c > '9') return 0;
    // For "Example_24" n goes from 0 to 2 and then to 2 * 10 + 4 = 24. A leading zero is accepted,
    // so "Example_07" gives 7.
    n = n * 10 + (c - '0');
  }
  // "Example_0" and "Example_25" both end as 0. As 0 is no valid example number, the caller can
  // use the result directly as its condition.
  return n >= 1 && n <= kLastExample ? n : 0;
}

// A parameter table of the guide: name (linked to its manual page), default,
// description.
struct GuideParam {
  const char* name;
  // File name without directory or extension; manual_link adds both. It is a field of its own
  // because it cannot always be derived from the name: the page of MEMPCT is maxmd.
  const char* page;
  // Text for display only, not read from the parameter tables. A changed default must be changed
  // here by hand too.
  const char* dflt;
  // Printed as HTML without escaping, which is what lets the IWATCH row carry a line break tag.
  const char* description;
};

// Writes one complete table, with the rows in the order given. Caption, defaults and descriptions
// go out unescaped, so they must be fixed text of the program and not run data.
void guide_table(FILE* f, const char* caption, std::initializer_list<GuideParam> rows) {
  std::fprintf(f,
               "<table class=float>\n<caption>%s</caption>\n<tr>\n   <th>Parameter</th>\n   <th>Default</th>\n"
               "   <th>Description</th>\n</tr>\n",
               caption);
  for (const GuideParam& p : rows)
    std::fprintf(f, "<tr>\n   <td class=left>%s</td>\n   <td class=center>%s</td>\n   <td class=left>%s</td>\n</tr>\n",
                 manual_link("par", p.page, p.name).c_str(), p.dflt, p.description);
  std::fputs("</table>\n", f);
}

// Writes only the inside of the Help page. The caller has opened the enclosing div and closes it
// afterwards, so an early return added here would still leave the page well formed.
void quick_start_guide(FILE* f) {
  // Escaped once here because link() does not escape; the manual links below append their relative
  // paths to it.
  const std::string man = html_escape(zykrpt_.manualDir);
  // Holds markup, so it belongs in element content and never in an attribute. The newline at its
  // end is plain white space to the browser.
  const char* app = "<span class=\"gr\">GridRanger</span>\n";
  // A relative address, so the page is expected beside this one. Unlike the manual links it has no
  // target and opens in the same tab.
  const std::string start = "<a href=\"./Performance.html\"><span class=start>Start</span></a>";
  std::fprintf(f, "<h2 class=welcome>Welcome to %s</h2>\n", app);
  std::fputs("<h3 class=description>A performance measuring and tuning tool for scientific computers.</h3>\n", f);
  // The strings returned by link() are temporaries that live until the end of this statement.
  // Their c_str() pointers may be used in the call but not kept for a later one.
  std::fprintf(f,
               "<p>This is the Quick Start Guide. The complete description is in the %s section of the %s.</p>\n"
               "<p>If you already know %s, click %s.</p>\n",
               app, link(man + "/doc/ch_8.html", "manual").c_str(), app, start.c_str());
  std::fprintf(f, "<h2>What can %s do for you?</h2>\n", app);
  std::fputs("<ul>\n<li>Measure the actual performance and tune your machine(s).</li>\n"
             "<li>Evaluate machines and options prior to purchase.</li>\n"
             "<li>Tune and burn-in machines after purchase.</li>\n"
             "<li>Validate new machine designs before production.</li>\n"
             "<li>Check possible hardware issues in production using a known application.</li>\n"
             "<li>Learn about the <span class=zyk>ZYK</span> and Dashboard libraries, which can be incorporated "
             "into an application.</li>\n</ul>\n",
             f);
  std::fprintf(f,
               "<table class=float>\n<tr>\n   <td>Your<br>Application</td>\n   <td>%s</td>\n</tr>\n"
               "<tr>\n   <td colspan=2>ZYKlib <span class=matrix>[A]{X}={B}</span></td>\n</tr>\n"
               "<tr>\n   <td colspan=2 style=\"background-color:#BDF\">Dashboard</td>\n</tr>\n"
               "<tr>\n   <td colspan=2>Hardware</td>\n</tr>\n</table>\n",
               app);
  std::fprintf(f,
               "<p>%s is layered on %s, a library for solving large matrix algebra problems that keeps all of the\n"
               "hardware busy: an ideal test environment.</p>\n"
               "<p>Dashboard generates a web site while the program runs; %s uses it to show the hardware and its\n"
               "performance.</p>\n",
               app, link(maker_site(), "<span class=zyk>ZYK</span>lib").c_str(), app);
  std::fputs("<h2>What problem does <span class=gr>GridRanger</span> \nuse for testing your machine?</h2>\n", f);
  std::fputs("<table class=float>\n<caption>Problem Types for [A]{X}={B}</caption>\n<tr>\n   <th>Module</th>\n"
             "   <th>Data Type</th>\n   <th>Matrix Symmetry</th>\n</tr>\n",
             f);
  constexpr const char* kTypes[5][2] = {{"Real", "Symmetric"},
                                        {"Real", "Nonsymmetric"},
                                        {"Complex", "Hermitian"},
                                        {"Complex", "Symmetric"},
                                        {"Complex", "Nonsymmetric"}};
  // The bound repeats the first dimension of kTypes, so a new row needs both changed. The module
  // number shown is the index plus one, 1 to 5.
  for (int t = 0; t < 5; ++t)
    std::fprintf(f, "<tr>\n   <td class=center>%d</td>\n   <td>%s</td>\n   <td>%s</td>\n</tr>\n", t + 1,
                 kTypes[t][0], kTypes[t][1]);
  std::fputs("</table>\n", f);
  std::fputs("<p>The system [A]{X}={B} has [A], an NxN coefficient matrix, {B}, one or more known vectors, and\n"
             "{X}, the solution vectors. It is solved in two steps:</p>\n"
             "<ol>\n<li>Matrix Factoring</li>\n<li>Vector Solution</li>\n</ol>\n"
             "<p>The size, data type, symmetry and number of vectors can be chosen; the defaults are based on the\n"
             "machine being tested.</p>\n",
             f);
  std::fputs("<h2>How can I solve a really large problem?\n</h2>\n", f);
  std::fprintf(f,
               "<p>The library can keep the data on disk, in a directory named by the environment variable ZYKDISK,\n"
               "which %s creates and sets when none is given. Striping the data over several disks is described\n"
               "%s. On a slow machine with a large disk the default problem size can take a long time.</p>\n",
               app, link(man + "/doc/stripe.html", "here").c_str());
  std::fputs("<h2>How can I control what reports are generated and\n displayed?</h2>\n", f);
  std::fputs("<p>Dashboard shows the hardware, the software, the call tree, the system usage and the Performance\n"
             "page.</p>\n<p>The browser window that opened on this page follows the pages as they change.</p>\n",
             f);
  guide_table(f, "Controlling Report Generation",
              {{"IWATCH", "iwatch", "99", "Which reports are generated<br>\nA value of 115 will generate a movie."},
               {"NSUPD", "nsupd", "5 sec.", "How frequently Dashboard updates the pages"},
               {"NSREF", "nsref", "3 sec.", "How frequently the browser reloads the pages"}});
  std::fputs("<p>IWATCH decides which reports are generated, NSUPD how often the pages are updated and NSREF how\n"
             "often the browser looks for updates.</p>\n"
             "<p>The Performance page summarises the results; IWATCH=115 also saves a movie of its history.</p>\n",
             f);
  std::fputs("<h2>How can I select what hardware is used?</h2>\n", f);
  guide_table(f, "Adjusting Hardware",
              {{"MAXCPU", "maxcpu", "All", "Number of CPU cores"},
               {"MAXGPU", "maxgpu", "All", "Number of GPUs"},
               {"MEMPCT", "maxmd", "50", "Percent of memory"}});
  // The GPU pages are written only when there are GPUs: without them their
  // links would lead nowhere.
  const bool gpus = zykrpt_.pageWriter[page::GPU_FIXED] != nullptr;
  // Without GPUs the second %s receives an empty string and the sentence runs from CPUs straight
  // to Memory. The double dot in "GPU-Chg..html" follows the pattern of the other links: the page
  // name, here ending in a dot, and then ".html".
  std::fprintf(f,
               "<p>At start-up Dashboard determines the installed hardware and shows it on the pages\n"
               "<a href=\"CPUs.html\">CPUs</a>, %s<a href=\"Memory.html\">Memory</a> and\n"
               "<a href=\"Disks.html\">Disks</a>. Less hardware can be used by setting parameters at the "
               "\"ZYKSET>\" prompt\nduring problem input. The most popular hardware parameters are in the table; "
               "the complete list is in the\n%s of the manual.</p>\n",
               gpus ? "<a href=\"GPU-Fixed.html\">GPU-Fixed</a>, <a href=\"GPU-Chg..html\">GPU-Chg.</a>, " : "",
               link(man + "/doc/parameters.html", "parameter section").c_str());
  std::fprintf(f,
               "<h2>Let's start</h2>\n<p>The first time, try the defaults shown in \"[<i>default value</i>]\" "
               "brackets, then click %s.</p>\n",
               start.c_str());
  // Tested at run time and not by the preprocessor, so both branches are compiled whatever address
  // the build sets.
  const std::string email = ZYK_SUPPORT_EMAIL;
  if (email.empty())
    std::fputs("<p>Questions are welcome by e-mail to the maker's support.</p>\n", f);
  else
    std::fprintf(f, "<p>Questions are welcome by e-mail to <a href=\"mailto:%s\">%s</a>.</p>\n",
                 html_escape(email).c_str(), html_escape(email).c_str());
  std::fputs("<p></p>\n", f);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// The stream belongs to the PageScope, so it is used only while scope lives and is not closed
// here. When the scope is not ok, nothing is written.
void zyk__htmllinks_() {
  PageScope scope(page::LINKS);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  const std::string man = html_escape(zykrpt_.manualDir);
  // The array order is the order on the page. Each target is a fixed address or built from an
  // escaped string, as link() requires.
  const std::pair<std::string, std::string> links[] = {
      {maker_site(), "<span class=zyk>ZYK</span>lib WEB site"},
      {man + "/ZYK_Manual.html", "<span class=zyk>ZYK</span> Manual"},
      {man + "/doc/ch_7.html", "<span class=db>Dashboard</span> Manual"},
      {man + "/doc/ch_8.html", "<span class=gr>GridRangr</span> Manual"},
      {kGpuTable, "GPU Performance Table"},
      {kGpuList, "GPU Capabilities"},
  };
  std::fputs("\n<div id=\"links\">\n<table class=border>\n<caption>Useful Links</caption>\n", f);
  for (const auto& [target, text] : links)
    std::fprintf(f, "<tr>\n   <td class=left>%s</td>\n</tr>\n", link(target, text).c_str());
  std::fputs("</table>\n</div>\n", f);
}

void zyk__htmlHelp() {
  PageScope scope(page::HELP);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fputs("\n<div id=\"Help\">\n", f);
  // The registration value is tested first, so with the value 2 the guide appears even if the
  // application is named like an example.
  if (zyki8_[i8::REGISTRATION] == 2) {
    quick_start_guide(f);
  } else if (const int n = example_number(application_name())) {
    // The link is built from the number and not from the name, so "Example_07" still leads to the
    // anchor Example_7.
    std::fprintf(f,
                 "<h1 class=\"appName center\">\n<a href=\"%s/doc/Ch_5.html#Example_%d\" target=\"_blank\">\n"
                 "Example_%d Documentation</a>\n</h1>\n",
                 html_escape(zykrpt_.manualDir).c_str(), n, n);
  }
  // Reached on all three routes. An application that is neither case gets an empty div, not a
  // missing page.
  std::fputs("</div>\n", f);
}

}  // extern "C"
