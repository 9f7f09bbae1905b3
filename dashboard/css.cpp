// The style sheet that every dashboard page links: the look of the whole
// dashboard, and the vocabulary of ids and classes the page writers use.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "dashboard/dashboard.hpp"
#include "dashboard/setup.hpp"
#include "dashboard/state.hpp"
#include "exec/host/host.hpp"
#include "exec/text/text.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

// One item of the sheet, in order: a section banner, a rule (selector and
// its declarations separated by "; "), or the extra closing brace that
// follows the CPUs rules (browsers drop the rule it runs into, the empty
// #gpus rule).
struct Item {
  // Decides how write_item reads the other two fields: a Banner uses text only, a Rule uses both,
  // a StrayBrace uses neither. A Rule needs both pointers set, with an empty string for a rule
  // without declarations, because write_item builds a string_view from the declarations and that
  // is undefined for a null pointer.
  enum Kind { Banner, Rule, StrayBrace } kind;
  const char* text;
  // The last declaration carries no separator, since write_item adds the semicolon and line end to
  // each one. The split needs a semicolon followed by a space; without the space, two declarations
  // would share one output line.
  const char* declarations;
};

// The order counts: where two selectors of equal weight set the same property, CSS takes the later
// one. So a:hover has to follow a:link and a:visited, or links would stay blue under the pointer.
// MINDB, MAXDB and MTSIZE in the text are placeholders that are replaced while the sheet is
// written.
constexpr Item kSheet[] = {
    {Item::Rule, "*", "margin: 0; padding: 0; text-decoration: none"},
    {Item::Rule, "a:link", "color:#0073E6; text-decoration: none"},
    {Item::Rule, "a:visited", "color:#0073E6; text-decoration: none"},
    {Item::Rule, "a:hover", "color:#FF0000"},
    {Item::Rule, "a:active", "color:#FF0000"},
    {Item::Rule, "body", "background-color:#EEE9D2; color: #000000; font-size:14px; font-weight:normal; font-style:normal; line-height:1.5; letter-spacing:.07em; font-family: Aerial, Helvetica, san-serif"},
    {Item::Rule, "#Wrapper", "width:100%; min-width:MINDBpx; max-width:MAXDBpx; position:relative; margin-left:auto; margin-right:auto"},
    {Item::Rule, "#content", "padding: 0 25px 25px 25px"},
    {Item::Rule, "#contentGPU", "padding: 0 25px 25px 25px; background-color:#E4F1D5"},
    {Item::Banner, "Navigation Tabs", nullptr},
    {Item::Rule, "#Nav", "padding: 0 25px 0 25px"},
    {Item::Rule, "#Nav ul.nav", "font-family: Aerial, Helvetica, san-serif; list-style-type: none; font-size: 14px; padding: .4em; border-style: double; border-color: #000; border-width: 4px; margin: 0"},
    {Item::Rule, "#Nav li.other", "display: inline-block; background-color: #857E74; font-weight: normal; padding: .2em; margin: .1em; border-style: solid; border-width: 1px; border-color: #000"},
    {Item::Rule, "#Nav li.nv", "display: inline-block; background-color: #92C826; font-weight: normal; padding: .2em; margin: .1em; border-style: solid; border-width: 1px; border-color: #000"},
    {Item::Rule, "#Nav li.current", "display: inline-block; color: #000; font-weight: bold; padding: .2em; border-style: solid; border-width: 1px; border-color: #000"},
    {Item::Rule, "#Nav a:link, #Nav a:visited", "color: #FFF"},
    {Item::Rule, "#Nav a:hover, #Nav a:active", "color: #000; background-color: #EEE9D2"},
    {Item::Rule, "#Nav h3.appName", "float: left; font-size: 16px"},
    {Item::Banner, "Text", nullptr},
    {Item::Rule, ".matrix", "color: #000; font-size: 1.1em; font-weight: bold; white-space: nowrap"},
    {Item::Rule, ".main", "color: #000"},
    {Item::Rule, ".left", "text-align:left"},
    {Item::Rule, ".center, p.center", "text-align:center"},
    {Item::Rule, ".right", "text-align:right"},
    {Item::Rule, ".middle", "vertical-align: middle"},
    {Item::Rule, ".italic", "font-style: italic"},
    {Item::Rule, ".clear", "clear: both"},
    {Item::Banner, "Lists", nullptr},
    {Item::Rule, "ol, ul", "padding: 0 0 10px 5px; margin: 5px 5px 10px 10px; list-style-position: inside"},
    {Item::Rule, "li", "padding: 0 0 5px 0"},
    {Item::Banner, "Product Names", nullptr},
    {Item::Rule, ".zyk", "font-family: Aerial, Helvetica, sans-serif; color:#000; font-size: 1.1em; font-weight: bold; font-style: italic"},
    {Item::Rule, ".gr", "font-family: Aerial, Helvetica, sans-serif; color:#A00000; font-size: 1.1em; font-weight: bold; font-style: normal"},
    {Item::Rule, ".db", "font-family: Aerial, Helvetica, sans-serif; color:#00F; font-size: 1.1em; font-weight: bold; font-style: normal"},
    {Item::Rule, ".dblogo", "font-family: Aerial, Helvetica, sans-serif; color: #000; font-style: italic; font-weight: normal; font-size: 14px; float: right; background-color: #EEE9D2"},
    {Item::Rule, ".app", "font-family: Aerial, Helvetica, sans-serif; color:#000; font-size: 1.1em; font-weight: bold; font-style: normal"},
    {Item::Banner, "Tables", nullptr},
    {Item::Rule, "table", "border-collapse:collapse; margin: 0px 15px 15px 0px; font-size: 14px"},
    {Item::Rule, "caption", "text-align: left; font-size:16px; font-weight:bold; white-space: nowrap; padding: 0 0 5px 0"},
    {Item::Rule, "table.border, th.border, td.border", "border: 2px solid #000000; padding: 2px 5px 2px 5px; border-collapse: collapse; vertical-align: middle"},
    {Item::Rule, "table.noborder, th.noborder, td.noborder", "border-style:none; border:0px"},
    {Item::Rule, "table.heading", "border-style:none; width: 100%; padding: 0"},
    {Item::Rule, "td.heading", "width: 33%; border-style: none; font-size: 14px; margin: 0; padding: 0"},
    {Item::Rule, "table.float", "float: left; border: 2px solid #000; padding: 2px 5px 2px 5px; vertical-align: middle"},
    {Item::Rule, "th", "border: 2px solid #000000; padding: 2px 5px 2px 5px; background-color: #DBD8D3; border-collapse: collapse"},
    {Item::Rule, "td", "border: 2px solid #000000; border-collapse: collapse; text-align: center; padding: 2px 5px 2px 5px; background-color: none; font-size:14px"},
    {Item::Rule, "td.footnote", "text-align: left; font-size: 14px; font-weight: bold; color: #000; margin: 0; padding: 0; border: 0px"},
    {Item::Banner, "Headings", nullptr},
    {Item::Rule, "h2", "clear: both; Margin: 20px 0 10px 0"},
    {Item::Rule, "h2.normal", "font-size:24px"},
    {Item::Rule, "h2.italic", "font-size:24px; font-style:italic"},
    {Item::Banner, "Common Footer", nullptr},
    {Item::Rule, "#foot", "clear:both"},
    {Item::Banner, "Main Page", nullptr},
    {Item::Rule, "#main", "text-align:center; font-weight: bold"},
    {Item::Rule, "h1.appName", "font-size:30px"},
    {Item::Rule, "h1.appName1", "font-size:50px"},
    {Item::Rule, "h1.battle", "font-size: 30px; margin: -.5em 0 0 0"},
    {Item::Rule, "h2.appName", "font-size: 30px; margin: 0; font-weight: bold"},
    {Item::Rule, "h1.grr", "font-size: 80px; color:#A00000; font-weight: bold"},
    {Item::Rule, "table.axb", "border-style:none; margin-left:auto; margin-right:auto"},
    {Item::Rule, "td.zykA", "font-size:80px; color:#003366; font-weight:bold; border-style:none"},
    {Item::Rule, "td.zykX", "font-size:80px; color:#A00000; font-weight:bold; border-style:none"},
    {Item::Rule, "td.zykE", "font-size:80px; color:#000; font-weight:bold; border-style:none"},
    {Item::Rule, "td.zykB", "font-size:80px; color:#003366; font-weight:bold; border-style:none"},
    {Item::Banner, "CPUs Page", nullptr},
    {Item::Rule, "#cpus", "clear:both"},
    {Item::Rule, "table.cpuLeft", "float: left; border: 2px solid #000000; padding: 2px 5px 2px 5px; border-collapse: collapse; vertical-align: middle"},
    {Item::Rule, "table.cpuRight", "float: left; border: 2px solid #000000; padding: 2px 5px 2px 5px; border-collapse: collapse; vertical-align: middle"},
    {Item::StrayBrace, nullptr, nullptr},
    {Item::Banner, "GPUs Page", nullptr},
    {Item::Rule, "#gpus", ""},
    {Item::Rule, "th.gpu", "border: 2px solid #000000; border-collapse: collapse; padding: 2px 5px 2px 5px; color:#000000; font-size:16px; font-style:normal; background-color: #C1DF9F; text-align: left"},
    {Item::Rule, "th.gpucenter", "border: 2px solid #000000; border-collapse: collapse; padding: 2px 5px 2px 5px; color:#000000; font-size:16px; font-style:normal; background-color: #C1DF9F; text-align:center"},
    {Item::Rule, "th.gpucool", "background-color: #DBD8D3"},
    {Item::Rule, "th.gpuwarm", "background-color: #FFFF00"},
    {Item::Rule, "th.gpuhot", "background-color: #FF0000"},
    {Item::Rule, "th.gpunoecc", "background-color: #FF0000"},
    {Item::Banner, "Memory Page", nullptr},
    {Item::Rule, "#memory", "clear:both"},
    {Item::Banner, "Disks Page", nullptr},
    {Item::Rule, "#disks", "clear:both"},
    {Item::Banner, "Files Page", nullptr},
    {Item::Rule, "#files", "clear:both"},
    {Item::Banner, "Software Page", nullptr},
    {Item::Rule, "#software", "clear:both"},
    {Item::Banner, "Calls Page", nullptr},
    {Item::Rule, "#calls", ""},
    {Item::Rule, "tr.userRoutine", "background-color: #AFA"},
    {Item::Rule, "tr.currentUserRoutine", "background-color: #FF9"},
    {Item::Rule, "tr.zykRoutine", "background-color: #F8F7EF"},
    {Item::Rule, "tr.callbackRoutine", "background-color: #EEE9D2"},
    {Item::Rule, "tr.internalRoutine", "background-color: #EEE9D2"},
    {Item::Rule, "tr.gpuRoutine", "background-color: #0F0"},
    {Item::Rule, "tr.htmlRoutine", "background-color: #0073E6; color: #FFF"},
    {Item::Rule, "tr.currentRoutine", "background-color: #FF9"},
    {Item::Rule, "th.overall", "background-color: transparent"},
    {Item::Rule, "th.bleft", "text-align: left; color: #000"},
    {Item::Banner, "Parameters Page", nullptr},
    {Item::Rule, "#parameters", "clear:both"},
    {Item::Banner, "Performance Page", nullptr},
    {Item::Rule, "#performance", ""},
    {Item::Rule, "#Input", "border-style: solid; border-width: 5px; border-color: #F00; border-radius: 18px; padding: 6px 18px; margin: 18px 6px; font-weight: bold; background-color: #F99; color:#000; font-size:18px; font-style:italic; float:right"},
    {Item::Rule, "#Note", "width: 300px; border-style: solid; border-width: 5px; border-color: #0000FF; border-radius: 18px; padding: 6px 18px; margin: 18px 6px; color:#0000FF; font-size:18px; font-style:italic; float:right"},
    {Item::Rule, "#performanceTime", ""},
    {Item::Rule, "#performanceStatus", ""},
    {Item::Rule, "table.rowstatus1", "table-layout: fixed; border: 4px solid #000000; background-color:#FFFFFF; text-align:center; border-collapse: collapse; width:100%; font-size: 18px; margin-bottom: 0px"},
    {Item::Rule, "table.rowstatus2", "table-layout: fixed; border: 4px solid #000000; background-color:#FFFFFF; text-align:center; border-collapse: collapse; width:100%; font-size: 18px; margin-top: -4px"},
    {Item::Rule, "tr.rowdata", "border: 4px solid #000000"},
    {Item::Rule, "td.complete", "background-color:#00FF00"},
    {Item::Rule, "td.incomplete", "background-color:#FFFFFF"},
    {Item::Rule, "td.input", "background-color: #FFFF00"},
    {Item::Rule, "td.iowait", "background-color:#EEE9D2"},
    {Item::Rule, "td.html", "background-color: #EEE9D2"},
    {Item::Rule, "td.other", "background-color: #FFFFFF"},
    {Item::Rule, "td.compute", "background-color: #00FF00"},
    {Item::Rule, "td.routineTime", "background-color: #FFFFFF"},
    {Item::Rule, "#performanceGflops", ""},
    {Item::Rule, "table.performance", "float: left; border-collapse: collapse; border-style: ridge; border-color: #4C739A; border-width: 10px; margin: 0 50px 25px 0"},
    {Item::Rule, "th.perf", "border-style: none; background-color: #DBD8D3; font-size: 16px; text-align: center"},
    {Item::Rule, "th.perfLeft", "border-style: solid; border-width: 0 0 0 2px; border-color: #000; background-color: #DBD8D3"},
    {Item::Rule, "td.perf", "border-style: none; background-color: #000; color: #F00; font-size: 40px; text-align: center; padding: 0 5px 0 0"},
    {Item::Rule, "td.perfLeft", "border-style: solid; border-width: 0 0 0 2px; border-color: #888; background-color: #000"},
    {Item::Rule, "td.rightred", "text-align: right; color: #FF0000; fong-size: 24px"},
    {Item::Rule, "th.gleft", "border: 2px solid #000000; background-color: #DBD8D3; color:#000000; text-align:left; padding:0 3px 0 3px"},
    {Item::Rule, "th.gnobottom", "border: 2px solid #000000; border-style:solid solid none solid; background-color: #DBD8D3; color:#000000; text-align:left; padding: 0 3px 0 3px"},
    {Item::Rule, "th.gcenter", "border: 2px solid #000000; background-color: #DBD8D3; color:#000000; text-align:center; padding: 0 3px 0 3px"},
    {Item::Rule, "th.cpus", "border: 2px solid #000000; background-color: #DBD8D3; color:#000000; text-align:center; padding: 0 3px 0 3px"},
    {Item::Rule, "td.gflops", "border: 2px solid #FFFFFF; background-color: #000000; color:#00FF00; font-size:24px; text-align:right; padding: 0 3px 0 3px"},
    {Item::Rule, "td.gall", "border: 2px solid #FFF; background-color: #000; color:#FF0000; font-size:24px; text-align:right; padding: 0 3px 0 3px"},
    {Item::Rule, "td.gcpu", "border: 2px solid #FFFFFF; background-color: #000000; color:#0099FF; font-size:24px; text-align:right; padding: 0 3px 0 3px"},
    {Item::Rule, "th.cpupct", "border: 2px solid #000000; border-style:none solid solid solid; background-color: #DBD8D3; color:#000000; font-size:12px; text-align:center; padding: 0"},
    {Item::Banner, "Time Table", nullptr},
    {Item::Rule, "#timeTable", "clear:both"},
    {Item::Rule, "table.time", "float: left; font-size: 14px; border-collapse: collapse; border: 2px solid #000; padding: 0 3px 0 3px; margin: 0 50px 25px 0"},
    {Item::Banner, "Matrix Table", nullptr},
    {Item::Rule, "#performanceMatrix", "float: left"},
    {Item::Rule, "#matrixtable", "max-width: MTSIZEpx; overflow-x: auto; overflow-y: auto"},
    {Item::Rule, "table.legend", "border-collapse: collapse; border: 4px solid #000000; font-size:12px; text-align:center; left:0px"},
    {Item::Rule, "table.matrix", "border-collapse: collapse; border: 4px solid #000000; font-size:12px; text-align:center; left:0px; table-layout: fixed"},
    {Item::Rule, "td.undefined", "color: #000000; background-color:transparent"},
    {Item::Rule, "td.assembled", "color: #000000; background-color:#FFFFFF"},
    {Item::Rule, "td.factored", "color: #000000; background-color:#00FF00"},
    {Item::Rule, "td.reduced", "color: #000000; background-color:#FFFF00"},
    {Item::Rule, "td.solved", "color: #000000; background-color:#00FF00"},
    {Item::Rule, "td.multiplied", "color: #000000; background-color:#00FF00"},
    {Item::Rule, "td.accessing", "color: #000000; background-color:#FF9999"},
    {Item::Rule, "td.computing", "color: #000000; background-color:#FF0000"},
    {Item::Rule, "td.symmetric", "background-color: none; border-width:0px; visibility:hidden"},
    {Item::Rule, "td.skipped", "background-color: none; border-width:0px; visibility:hidden; width:7px"},
    {Item::Rule, "td.equal", "background-color: none; border-width:0px; width:14px; font-size:2px; text-align:center; font-style:bold"},
    {Item::Rule, "td.notused", "background-color: none; border-width:0px; visibility:hidden"},
    {Item::Banner, "Usage", nullptr},
    {Item::Rule, "#usage", "clear:both"},
    {Item::Banner, "Links", nullptr},
    {Item::Rule, "#links", "clear:both"},
    {Item::Banner, "Help", nullptr},
    {Item::Rule, "#Help", "clear:both; font-size: 14px; font-family: Aerial, Helvetica, sans-serif"},
    {Item::Rule, "h2.welcome", "font-weight: bold; text-align: center"},
    {Item::Rule, "h3.description", "margin-bottom: 1em; font-style: italic; font-weight: normal; text-align: center"},
    {Item::Rule, "span.start", "background-color: #00FF00; color: #000000; border-width: 2px; border-radius: 1em; border-color: #000000; border-style: solid; margin: .3em; padding-left: 1em; padding-right: 1em; text-decoration: none"},
    {Item::Rule, "td.nobottom", "border-width: 2px 2px 0px 2px; border-style: solid; text-align: center; vertical-align: middle"},
    {Item::Rule, "td.notop", "border-width: 0px 2px 2px 2px; border-style: solid; text-align: center; vertical-align: middle"},
    {Item::Rule, "td.nobottom4", "border-width: 3px 3px 0px 3px; border-style: solid; text-align: center; vertical-align: middle; border-color: #F00"},
    {Item::Rule, "td.notop4", "border-width: 0px 3px 3px 3px; border-style: solid; text-align: center; vertical-align: middle; border-color: #F00"},
    {Item::Rule, "td.sides4", "border-width: 0px 3px 0px 3px; border-style: solid; text-align: center; vertical-align: middle; border-color: #F00"},
};

// The page widths and the picture width come from MINDB, MAXDB and MTSIZE.
std::string with_widths(std::string_view declaration) {
  struct Width {
    std::string_view name;
    int word;
  };
  // The parameters are read on each call, so a rewritten sheet picks up widths changed since the
  // last one. The function returns at the first name found, which means one declaration can hold
  // only one placeholder; the minimum and maximum width of #Wrapper are separate declarations and
  // get a call each.
  for (const Width w : {Width{"MINDB", P::MINDB}, Width{"MAXDB", P::MAXDB}, Width{"MTSIZE", P::MTSIZE}}) {
    const size_t at = declaration.find(w.name);
    // The text on both sides of the name is kept, so the unit stays in the table. With MTSIZE at
    // 600, "max-width: MTSIZEpx" splits into "max-width: " and "px" and comes back as "max-width:
    // 600px".
    if (at != std::string_view::npos)
      return std::string(declaration.substr(0, at)) + std::to_string(ipar(w.word)) +
             std::string(declaration.substr(at + w.name.size()));
  }
  // An owning string is returned here too, because the caller needs a null-terminated text for
  // printf and a view cut from the middle of a table entry does not end in a null.
  return std::string(declaration);
}

// Appends one item at the current position of the stream. Results of fprintf are not looked at
// here: a failed write sets the stream's error flag, which write_style_sheet tests after the last
// item.
void write_item(FILE* f, const Item& item) {
  switch (item.kind) {
    case Item::Banner: {
      const std::string bar = "/*" + std::string(std::string_view(item.text).size() + 2, '=') + "*/\n";
      std::fprintf(f, "\n%s/* %s */\n%s", bar.c_str(), item.text, bar.c_str());
      break;
    }
    case Item::Rule: {
      // Table text is passed as an argument and not as the format, because declarations such as
      // "width:100%" contain a percent sign that printf would otherwise interpret.
      std::fprintf(f, "%s {\n", item.text);
      std::string_view rest = item.declarations;
      // Cuts off one declaration per pass. An empty string skips the loop, so "#calls" is written
      // as an opening line directly followed by its closing brace.
      while (!rest.empty()) {
        // For "color:#000; font-size: 1.1em" the first pass finds the separator at 10, prints the
        // ten characters before it and goes on at 12. The second pass finds none and takes the
        // remainder.
        const size_t end = rest.find("; ");
        // On the last declaration end is npos, and substr limits the count to what is left. The
        // temporary string lives until the end of the statement, so its c_str() stays valid during
        // the call.
        std::fprintf(f, "   %s;\n", with_widths(rest.substr(0, end)).c_str());
        // The test for npos has to come first: npos + 2 wraps round to 1, so the loop would go on
        // with the last declaration less its first character instead of ending.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      }
      std::fprintf(f, "}\n");
      break;
    }
    case Item::StrayBrace:
      // This needs a kind of its own because the Rule case writes its braces in pairs.
      std::fprintf(f, "}\n");
      break;
  }
}

// "db" + release year, day and month (in that order) + ".css".
std::string sheet_name() {
  int64_t date[3];  // day, month, year
  zyk__mdate_(date);
  // A four-digit year gives fourteen characters plus the terminating null; snprintf would cut a
  // longer result and not run past the array.
  char name[32];
  // The elements are picked out of their order, as year, day, month: 5 December 2025 gives
  // "db20250512.css". The precision pads with zeros, which keeps the fields at fixed places, and
  // the casts make the arguments fit %lld whatever type int64_t is.
  std::snprintf(name, sizeof name, "db%4.4lld%2.2lld%2.2lld.css", static_cast<long long>(date[2]),
                static_cast<long long>(date[0]), static_cast<long long>(date[1]));
  return name;
}

}  // namespace

// Takes every page out of service after the style sheet has failed. It also works before any page
// has been opened, and a second call finds no file left to close.
void switch_dashboard_off() {
  for (int p = 0; p < kPages; ++p) {
    // zyk__htmlClose empties the pageFile slot even when the close fails, so no stream can be
    // closed twice.
    if (zykrpt_.pageFile[p] != nullptr) zyk__htmlClose(p);
    // Done for pages without an open file too, since a null writer is what marks a page as
    // switched off; the navigation bar, for one, leaves such pages out.
    zykrpt_.pageWriter[p] = nullptr;
  }
  // The whole word is cleared, so the bits that ask for archive copies and for a trace of page
  // writes go with it.
  ipar(P::IWATCH) = 0;
}

// Writes the complete sheet anew on each call and returns true only when the open, the writes and
// the close all succeeded. Each failure path prints a message, switches the dashboard off and
// returns false, so a caller has nothing left to clean up.
bool write_style_sheet() {
  Zykrpt& r = zykrpt_;
  // Stored without the directory because document_head puts this name into the page's link, where
  // it resolves beside the page. It has to be set before the first page head is written; only the
  // local path below carries the directory.
  r.styleSheet = sheet_name();
  // An empty htmlDir means the current directory. Joining it with the slash regardless would name
  // a file in the root directory.
  const std::string path = r.htmlDir.empty() ? r.styleSheet : r.htmlDir + "/" + r.styleSheet;
  // O_TRUNC empties an existing sheet, so a shorter new one leaves no old text behind. O_NOFOLLOW
  // makes the open fail when the last part of the path is a symbolic link, and O_CLOEXEC keeps the
  // descriptor out of programs started by exec. The umask may take bits away from mode 0644.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  // A failed open and a failed fdopen both end as a null f. Once fdopen succeeds the stream owns
  // the descriptor, and fclose releases both.
  FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (f == nullptr) {
    // Saved at once, because the close and the printing below may change errno before it is
    // reported.
    const int err = errno;
    // A descriptor that is still valid here means that fdopen failed. No stream owns it, so it has
    // to be closed directly.
    if (fd >= 0) ::close(fd);
    unit_printf(kUnitStdout, "zyk__css:%d = fopen(%p, %s, \"w+\")\n", 1, static_cast<void*>(nullptr),
                path.c_str());
    unit_printf(kUnitStdout, "zyk__css: System Error Condition = %d\n", err);
    unit_printf(kUnitStdout, "zyk__css: %s\n", zyk__strerror(err));
    switch_dashboard_off();
    return false;
  }
  for (const Item& item : kSheet) write_item(f, item);
  // Read before fclose, since the stream may not be touched afterwards. The error flag stays set
  // once raised, so one test after the loop covers all items. Text still in the buffer is not
  // covered; a failure to write that shows in the result of fclose.
  const bool written = std::ferror(f) == 0;
  char stream[32];  // the stream as it was before the close
  std::snprintf(stream, sizeof stream, "%p", static_cast<void*>(f));
  // The initializer runs fclose in either case, so the stream is released even after a failed
  // write. The message can therefore show 0: an earlier write failed while the close itself went
  // well.
  if (const int rc = std::fclose(f); rc != 0 || !written) {
    unit_printf(kUnitStdout, "zyk__css:%d = close(%s)\n", rc, stream);
    switch_dashboard_off();
    return false;
  }
  return true;
}

}  // namespace zyk

// Rewritten when a width parameter changes while the dashboard runs.
extern "C" void zyk__css_() {
  // In any other state nothing is written, and the new widths take effect when write_style_sheet
  // next runs, as it reads the parameters itself. The result can be dropped because a failure has
  // already been reported and has switched the dashboard off.
  if (zyk::zykrpt_.dashState == 2) zyk::write_style_sheet();
}
