// The style sheet against a transcription of its rules: banners, selectors,
// declarations and their order, the widths from the parameters, the extra
// brace after the CPUs rules; a width change rewrites it.
#include "dashboard_fixture.hpp"

namespace zyk_test {
namespace {

// section | selector | declarations ("; "-separated); a row with a section
// title starts a banner.
constexpr const char kRules[] = R"(
 | * | margin: 0; padding: 0; text-decoration: none
 | a:link | color:#0073E6; text-decoration: none
 | a:visited | color:#0073E6; text-decoration: none
 | a:hover | color:#FF0000
 | a:active | color:#FF0000
 | body | background-color:#EEE9D2; color: #000000; font-size:14px; font-weight:normal; font-style:normal; line-height:1.5; letter-spacing:.07em; font-family: Aerial, Helvetica, san-serif
 | #Wrapper | width:100%; min-width:MINDBpx; max-width:MAXDBpx; position:relative; margin-left:auto; margin-right:auto
 | #content | padding: 0 25px 25px 25px
 | #contentGPU | padding: 0 25px 25px 25px; background-color:#E4F1D5
Navigation Tabs |  | 
 | #Nav | padding: 0 25px 0 25px
 | #Nav ul.nav | font-family: Aerial, Helvetica, san-serif; list-style-type: none; font-size: 14px; padding: .4em; border-style: double; border-color: #000; border-width: 4px; margin: 0
 | #Nav li.other | display: inline-block; background-color: #857E74; font-weight: normal; padding: .2em; margin: .1em; border-style: solid; border-width: 1px; border-color: #000
 | #Nav li.nv | display: inline-block; background-color: #92C826; font-weight: normal; padding: .2em; margin: .1em; border-style: solid; border-width: 1px; border-color: #000
 | #Nav li.current | display: inline-block; color: #000; font-weight: bold; padding: .2em; border-style: solid; border-width: 1px; border-color: #000
 | #Nav a:link, #Nav a:visited | color: #FFF
 | #Nav a:hover, #Nav a:active | color: #000; background-color: #EEE9D2
 | #Nav h3.appName | float: left; font-size: 16px
Text |  | 
 | .matrix | color: #000; font-size: 1.1em; font-weight: bold; white-space: nowrap
 | .main | color: #000
 | .left | text-align:left
 | .center, p.center | text-align:center
 | .right | text-align:right
 | .middle | vertical-align: middle
 | .italic | font-style: italic
 | .clear | clear: both
Lists |  | 
 | ol, ul | padding: 0 0 10px 5px; margin: 5px 5px 10px 10px; list-style-position: inside
 | li | padding: 0 0 5px 0
Product Names |  | 
 | .zyk | font-family: Aerial, Helvetica, sans-serif; color:#000; font-size: 1.1em; font-weight: bold; font-style: italic
 | .gr | font-family: Aerial, Helvetica, sans-serif; color:#A00000; font-size: 1.1em; font-weight: bold; font-style: normal
 | .db | font-family: Aerial, Helvetica, sans-serif; color:#00F; font-size: 1.1em; font-weight: bold; font-style: normal
 | .dblogo | font-family: Aerial, Helvetica, sans-serif; color: #000; font-style: italic; font-weight: normal; font-size: 14px; float: right; background-color: #EEE9D2
 | .app | font-family: Aerial, Helvetica, sans-serif; color:#000; font-size: 1.1em; font-weight: bold; font-style: normal
Tables |  | 
 | table | border-collapse:collapse; margin: 0px 15px 15px 0px; font-size: 14px
 | caption | text-align: left; font-size:16px; font-weight:bold; white-space: nowrap; padding: 0 0 5px 0
 | table.border, th.border, td.border | border: 2px solid #000000; padding: 2px 5px 2px 5px; border-collapse: collapse; vertical-align: middle
 | table.noborder, th.noborder, td.noborder | border-style:none; border:0px
 | table.heading | border-style:none; width: 100%; padding: 0
 | td.heading | width: 33%; border-style: none; font-size: 14px; margin: 0; padding: 0
 | table.float | float: left; border: 2px solid #000; padding: 2px 5px 2px 5px; vertical-align: middle
 | th | border: 2px solid #000000; padding: 2px 5px 2px 5px; background-color: #DBD8D3; border-collapse: collapse
 | td | border: 2px solid #000000; border-collapse: collapse; text-align: center; padding: 2px 5px 2px 5px; background-color: none; font-size:14px
 | td.footnote | text-align: left; font-size: 14px; font-weight: bold; color: #000; margin: 0; padding: 0; border: 0px
Headings |  | 
 | h2 | clear: both; Margin: 20px 0 10px 0
 | h2.normal | font-size:24px
 | h2.italic | font-size:24px; font-style:italic
Common Footer |  | 
 | #foot | clear:both
Main Page |  | 
 | #main | text-align:center; font-weight: bold
 | h1.appName | font-size:30px
 | h1.appName1 | font-size:50px
 | h1.battle | font-size: 30px; margin: -.5em 0 0 0
 | h2.appName | font-size: 30px; margin: 0; font-weight: bold
 | h1.grr | font-size: 80px; color:#A00000; font-weight: bold
 | table.axb | border-style:none; margin-left:auto; margin-right:auto
 | td.zykA | font-size:80px; color:#003366; font-weight:bold; border-style:none
 | td.zykX | font-size:80px; color:#A00000; font-weight:bold; border-style:none
 | td.zykE | font-size:80px; color:#000; font-weight:bold; border-style:none
 | td.zykB | font-size:80px; color:#003366; font-weight:bold; border-style:none
CPUs Page |  | 
 | #cpus | clear:both
 | table.cpuLeft | float: left; border: 2px solid #000000; padding: 2px 5px 2px 5px; border-collapse: collapse; vertical-align: middle
 | table.cpuRight | float: left; border: 2px solid #000000; padding: 2px 5px 2px 5px; border-collapse: collapse; vertical-align: middle
 | (one extra closing brace) | 
GPUs Page |  | 
 | #gpus | (no declarations)
 | th.gpu | border: 2px solid #000000; border-collapse: collapse; padding: 2px 5px 2px 5px; color:#000000; font-size:16px; font-style:normal; background-color: #C1DF9F; text-align: left
 | th.gpucenter | border: 2px solid #000000; border-collapse: collapse; padding: 2px 5px 2px 5px; color:#000000; font-size:16px; font-style:normal; background-color: #C1DF9F; text-align:center
 | th.gpucool | background-color: #DBD8D3
 | th.gpuwarm | background-color: #FFFF00
 | th.gpuhot | background-color: #FF0000
 | th.gpunoecc | background-color: #FF0000
Memory Page |  | 
 | #memory | clear:both
Disks Page |  | 
 | #disks | clear:both
Files Page |  | 
 | #files | clear:both
Software Page |  | 
 | #software | clear:both
Calls Page |  | 
 | #calls | (no declarations)
 | tr.userRoutine | background-color: #AFA
 | tr.currentUserRoutine | background-color: #FF9
 | tr.zykRoutine | background-color: #F8F7EF
 | tr.callbackRoutine | background-color: #EEE9D2
 | tr.internalRoutine | background-color: #EEE9D2
 | tr.gpuRoutine | background-color: #0F0
 | tr.htmlRoutine | background-color: #0073E6; color: #FFF
 | tr.currentRoutine | background-color: #FF9
 | th.overall | background-color: transparent
 | th.bleft | text-align: left; color: #000
Parameters Page |  | 
 | #parameters | clear:both
Performance Page |  | 
 | #performance | (no declarations)
 | #Input | border-style: solid; border-width: 5px; border-color: #F00; border-radius: 18px; padding: 6px 18px; margin: 18px 6px; font-weight: bold; background-color: #F99; color:#000; font-size:18px; font-style:italic; float:right
 | #Note | width: 300px; border-style: solid; border-width: 5px; border-color: #0000FF; border-radius: 18px; padding: 6px 18px; margin: 18px 6px; color:#0000FF; font-size:18px; font-style:italic; float:right
 | #performanceTime | (no declarations)
 | #performanceStatus | (no declarations)
 | table.rowstatus1 | table-layout: fixed; border: 4px solid #000000; background-color:#FFFFFF; text-align:center; border-collapse: collapse; width:100%; font-size: 18px; margin-bottom: 0px
 | table.rowstatus2 | table-layout: fixed; border: 4px solid #000000; background-color:#FFFFFF; text-align:center; border-collapse: collapse; width:100%; font-size: 18px; margin-top: -4px
 | tr.rowdata | border: 4px solid #000000
 | td.complete | background-color:#00FF00
 | td.incomplete | background-color:#FFFFFF
 | td.input | background-color: #FFFF00
 | td.iowait | background-color:#EEE9D2
 | td.html | background-color: #EEE9D2
 | td.other | background-color: #FFFFFF
 | td.compute | background-color: #00FF00
 | td.routineTime | background-color: #FFFFFF
 | #performanceGflops | (no declarations)
 | table.performance | float: left; border-collapse: collapse; border-style: ridge; border-color: #4C739A; border-width: 10px; margin: 0 50px 25px 0
 | th.perf | border-style: none; background-color: #DBD8D3; font-size: 16px; text-align: center
 | th.perfLeft | border-style: solid; border-width: 0 0 0 2px; border-color: #000; background-color: #DBD8D3
 | td.perf | border-style: none; background-color: #000; color: #F00; font-size: 40px; text-align: center; padding: 0 5px 0 0
 | td.perfLeft | border-style: solid; border-width: 0 0 0 2px; border-color: #888; background-color: #000
 | td.rightred | text-align: right; color: #FF0000; fong-size: 24px
 | th.gleft | border: 2px solid #000000; background-color: #DBD8D3; color:#000000; text-align:left; padding:0 3px 0 3px
 | th.gnobottom | border: 2px solid #000000; border-style:solid solid none solid; background-color: #DBD8D3; color:#000000; text-align:left; padding: 0 3px 0 3px
 | th.gcenter | border: 2px solid #000000; background-color: #DBD8D3; color:#000000; text-align:center; padding: 0 3px 0 3px
 | th.cpus | border: 2px solid #000000; background-color: #DBD8D3; color:#000000; text-align:center; padding: 0 3px 0 3px
 | td.gflops | border: 2px solid #FFFFFF; background-color: #000000; color:#00FF00; font-size:24px; text-align:right; padding: 0 3px 0 3px
 | td.gall | border: 2px solid #FFF; background-color: #000; color:#FF0000; font-size:24px; text-align:right; padding: 0 3px 0 3px
 | td.gcpu | border: 2px solid #FFFFFF; background-color: #000000; color:#0099FF; font-size:24px; text-align:right; padding: 0 3px 0 3px
 | th.cpupct | border: 2px solid #000000; border-style:none solid solid solid; background-color: #DBD8D3; color:#000000; font-size:12px; text-align:center; padding: 0
Time Table |  | 
 | #timeTable | clear:both
 | table.time | float: left; font-size: 14px; border-collapse: collapse; border: 2px solid #000; padding: 0 3px 0 3px; margin: 0 50px 25px 0
Matrix Table |  | 
 | #performanceMatrix | float: left
 | #matrixtable | max-width: MTSIZEpx; overflow-x: auto; overflow-y: auto
 | table.legend | border-collapse: collapse; border: 4px solid #000000; font-size:12px; text-align:center; left:0px
 | table.matrix | border-collapse: collapse; border: 4px solid #000000; font-size:12px; text-align:center; left:0px; table-layout: fixed
 | td.undefined | color: #000000; background-color:transparent
 | td.assembled | color: #000000; background-color:#FFFFFF
 | td.factored | color: #000000; background-color:#00FF00
 | td.reduced | color: #000000; background-color:#FFFF00
 | td.solved | color: #000000; background-color:#00FF00
 | td.multiplied | color: #000000; background-color:#00FF00
 | td.accessing | color: #000000; background-color:#FF9999
 | td.computing | color: #000000; background-color:#FF0000
 | td.symmetric | background-color: none; border-width:0px; visibility:hidden
 | td.skipped | background-color: none; border-width:0px; visibility:hidden; width:7px
 | td.equal | background-color: none; border-width:0px; width:14px; font-size:2px; text-align:center; font-style:bold
 | td.notused | background-color: none; border-width:0px; visibility:hidden
Usage |  | 
 | #usage | clear:both
Links |  | 
 | #links | clear:both
Help |  | 
 | #Help | clear:both; font-size: 14px; font-family: Aerial, Helvetica, sans-serif
 | h2.welcome | font-weight: bold; text-align: center
 | h3.description | margin-bottom: 1em; font-style: italic; font-weight: normal; text-align: center
 | span.start | background-color: #00FF00; color: #000000; border-width: 2px; border-radius: 1em; border-color: #000000; border-style: solid; margin: .3em; padding-left: 1em; padding-right: 1em; text-decoration: none
 | td.nobottom | border-width: 2px 2px 0px 2px; border-style: solid; text-align: center; vertical-align: middle
 | td.notop | border-width: 0px 2px 2px 2px; border-style: solid; text-align: center; vertical-align: middle
 | td.nobottom4 | border-width: 3px 3px 0px 3px; border-style: solid; text-align: center; vertical-align: middle; border-color: #F00
 | td.notop4 | border-width: 0px 3px 3px 3px; border-style: solid; text-align: center; vertical-align: middle; border-color: #F00
 | td.sides4 | border-width: 0px 3px 0px 3px; border-style: solid; text-align: center; vertical-align: middle; border-color: #F00
)";

// One item of a sheet: "banner <title>", "rule <selector> {decl;decl;}" or "}".
std::vector<std::string> expected_items(int64_t mindb, int64_t maxdb, int64_t mtsize) {
  // Builds the items in the same text form as sheet_items, so that the test can compare two plain
  // lists and a failure shows the selector and declarations concerned. The order of the rows is
  // the order required of the sheet, since in CSS a later rule wins over an equal earlier one.
  std::vector<std::string> items;
  std::stringstream in(kRules);
  for (std::string line; std::getline(in, line);) {
    // The raw string opens with a line break, so its first line is empty and has no separators to
    // look for.
    if (line.empty()) continue;
    // The first two separators split the row into three fields; searching from a + 3 steps over
    // the first one. The blank after the last bar belongs to the separator: without it the row of
    // the extra brace would have no second separator, its selector would keep the bar, and the row
    // would be taken for a rule.
    const size_t a = line.find(" | "), b = line.find(" | ", a + 3);
    // A rule row begins with the separator itself, so a is 0 and the section is empty. For the
    // selector .main, b is 8 and the length is 8 - 0 - 3 = 5. A banner row has its title before
    // the first separator and an empty selector.
    const std::string section = line.substr(0, a), selector = line.substr(a + 3, b - a - 3);
    std::string decls = line.substr(b + 3);
    if (!section.empty()) {
      items.push_back("banner " + section);
    } else if (selector == "(one extra closing brace)") {
      // The lone brace closes nothing. It is an item of its own, so that both its presence and its
      // place after table.cpuRight are compared.
      items.push_back("}");
    } else {
      // The words in brackets stand for an empty rule, which must still appear in the sheet.
      // Clearing them here yields an item with nothing between its braces.
      if (decls == "(no declarations)") decls.clear();
      // Puts the widths in place of their names; #Wrapper has two of them in one row, so each name
      // is tried on each rule. The px is part of the name searched for and is added again after
      // the number: with mindb 500, min-width:MINDBpx becomes min-width:500px. A name is replaced
      // once per row, which is enough for the table above.
      for (auto [name, value] : {std::pair{"MINDBpx", mindb}, {"MAXDBpx", maxdb}, {"MTSIZEpx", mtsize}})
        if (const size_t at = decls.find(name); at != std::string::npos)
          decls.replace(at, std::string(name).size(), std::to_string(value) + "px");
      std::string joined;
      // Brings the declarations into the form that sheet_items collects, each ended by a semicolon
      // and with no blank between two of them. The test for an empty text keeps an empty rule from
      // getting a lone semicolon.
      for (size_t at = 0; !decls.empty() && at != std::string::npos;) {
        // The separator is a semicolon with a blank, so blanks inside a declaration are kept. The
        // last declaration of a row has no separator behind it and end becomes npos.
        const size_t end = decls.find("; ", at);
        // For the a:link row, at is 0 and end is 13, which gives the color declaration. The next
        // pass starts at 15, finds no further separator and takes the rest, text-decoration: none.
        // The semicolon is added in both cases.
        joined += decls.substr(at, end == std::string::npos ? std::string::npos : end - at) + ";";
        // Steps over the two characters of the separator, or hands npos on to end the loop.
        at = end == std::string::npos ? end : end + 2;
      }
      // Spacing within a declaration counts in the comparison: color:#000 and color: #000 are
      // different items, so the table has to follow the sheet to the blank.
      items.push_back("rule " + selector + " {" + joined + "}");
    }
  }
  return items;
}

// The items of the written sheet, checking the form of banners and rules.
std::vector<std::string> sheet_items(const std::string& sheet) {
  // Reads the sheet line by line with one bit of state, inside or outside a rule. Form errors are
  // reported with EXPECT, because the ASSERT macros cannot be used in a function that returns a
  // value; after one the scan goes on and the list comparison still runs.
  std::vector<std::string> items;
  std::stringstream in(sheet);
  std::string line, rule;
  // Decides what a closing brace means. The first one after a selector ends the rule and clears
  // the flag, so a second brace right behind it is met outside a rule and becomes an item.
  bool in_rule = false;
  while (std::getline(in, line)) {
    // Empty lines are passed over, so the spacing between groups is not part of the items; a test
    // that cares about it has to search the text itself.
    if (line.empty()) continue;
    // A banner takes three lines: a bar, the title and the same bar again. The two reads below
    // consume the rest of it, so the loop does not see the title or the second bar as a selector.
    if (line.starts_with("/*=")) {
      std::string title, bar;
      std::getline(in, title);
      std::getline(in, bar);
      EXPECT_EQ(bar, line);
      EXPECT_TRUE(title.starts_with("/* ") && title.ends_with(" */")) << title;
      // The comment marks with their blanks take three characters on each side, 6 in all: a title
      // line of 10 characters for Text leaves 10 - 6 = 4.
      const std::string t = title.substr(3, title.size() - 6);
      // The bar has to be as wide as the title line. For Text that is 4 + 2 = 6 equals signs
      // between the comment marks, 10 characters in both lines.
      EXPECT_EQ(line, "/*" + std::string(t.size() + 2, '=') + "*/");
      items.push_back("banner " + t);
    } else if (!in_rule && line == "}") {
      items.push_back("}");
    } else if (!in_rule) {
      EXPECT_TRUE(line.ends_with(" {")) << line;
      // Drops the blank and the opening brace from the end of the line and keeps the selector as
      // written, commas included. The text stays open until the closing brace arrives.
      rule = "rule " + line.substr(0, line.size() - 2) + " {";
      in_rule = true;
    } else if (line == "}") {
      // A rule becomes an item here, at its closing brace; one left open at the end of the sheet
      // adds nothing to the list.
      items.push_back(rule + "}");
      in_rule = false;
    } else {
      // One declaration to a line, indented by three blanks and ended by a semicolon, the last one
      // of a rule too.
      EXPECT_TRUE(line.starts_with("   ") && line.ends_with(";")) << line;
      // Removes the indent and nothing else. The semicolon stays, which is why expected_items adds
      // one after every declaration.
      rule += line.substr(3);
    }
  }
  return items;
}

using Sheet = DashboardTest;

// The test sets no widths, so 500, 1000 and 500 are the minimum, maximum and matrix widths in
// force after a plain start.
TEST_F(Sheet, EveryRuleInOrderWithTheWidthsOfTheParameters) {
  start();
  const std::string sheet = read_file(dir_ / kSheetName);
  EXPECT_EQ(sheet_items(sheet), expected_items(500, 1000, 500));
  // Searches the raw text as well, which does not depend on either parser. The blank in the last
  // entry tells the matrix table's maximum from that of #Wrapper, which is written without one.
  for (const char* width : {"   min-width:500px;\n", "   max-width:1000px;\n", "   max-width: 500px;\n"})
    EXPECT_NE(sheet.find(width), std::string::npos) << width;
  // sheet_items skips empty lines, so this search is what shows that the second brace stands
  // directly below the first.
  EXPECT_NE(sheet.find("}\n}\n"), std::string::npos) << "the extra brace after table.cpuRight";
  EXPECT_TRUE(sheet.starts_with("* {\n")) << "the first groups have no banner";
  // Written out by hand as a check on the two parsers: if both built items in the same wrong way,
  // their lists would still agree, but this line would not.
  EXPECT_EQ(sheet_items(sheet).front(), "rule * {margin: 0;padding: 0;text-decoration: none;}");
}

TEST_F(Sheet, AWidthChangeRewritesTheSheetUnderItsName) {
  start();
  // The parameter is changed after the start has written the sheet, so the new width can reach the
  // file only through the call that follows.
  zyk::ipar(zyk::P::MAXDB) = 800;
  zyk__css_();
  // One file besides the pages: the new sheet has replaced the old one and has not been put next
  // to it under another name.
  EXPECT_EQ(files_in(dir_).size(), kCpuPages.size() + 1);
  const std::string sheet = read_file(dir_ / kSheetName);
  EXPECT_NE(sheet.find("   max-width:800px;\n"), std::string::npos);
  // The other two widths stay at 500, so a rewrite that mixed up the three parameters would fail
  // here.
  EXPECT_EQ(sheet_items(sheet), expected_items(500, 800, 500));
  // The pages refer to the sheet by its file name, so a rewrite under a new name would leave them
  // with the old widths.
  EXPECT_NE(page("Main").find("href=\"db20250512.css\" >"), std::string::npos);
}

// There is no start() here, on purpose: the same call that rewrites the sheet of a running
// dashboard must create no file before that.
TEST_F(Sheet, NoSheetIsWrittenBeforeTheDashboardStarts) {
  zyk__css_();
  EXPECT_TRUE(files_in(dir_).empty());
}

}  // namespace
}  // namespace zyk_test
