// The page frame: the head with its refresh tag and navigation bar, the tail
// that cuts the rewritten file to its new length, and the page protocol.
#include "dashboard/frame.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dashboard/dashboard.hpp"
#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/text/units.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

// The fixed part of the refresh tag; the period follows it, so that a
// periodic rewrite starts there.
constexpr const char kRefreshTag[] = "<META\n   HTTP-EQUIV=\"REFRESH\"\n   CONTENT=";
static_assert(sizeof kRefreshTag - 1 == 41);

constexpr const char kNotice[] = "Copyright and licence";

// Opens PATH for reading and writing, created or emptied, never through a
// symbolic link.
FILE* open_page_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "w+");
  // Without a stream nothing else owns the descriptor, so it would leak.
  if (f == nullptr) ::close(fd);
  return f;
}

std::string application_brand() {
  std::string brand;
  const int64_t n = zykdat_[dat::ANAME_LEN];
  // A length of zero or less leaves the application's name out. The length is capped at the size
  // of the field, and strnlen stops at an earlier null, so the name need not be terminated.
  if (n > 0) {
    const char* a = chr_at(chr::ANAME);
    brand = "<span class=app>" +
            html_escape(std::string_view(a, strnlen(a, size_t(std::min<int64_t>(n, chr::ANAME_LEN))))) +
            "</span>";
  }
  return brand + " Powered by <span class=zyk>ZYK</span>lib\n";
}

// Head step 4: the navigation bar with one tab per shown page.
void navigation(int page, FILE* f) {
  Zykrpt& r = zykrpt_;
  // className holds the id of the enclosing div two places after the class of the tab: a navClass
  // of 1 takes className[1] for the tab and className[3] here.
  std::fprintf(f, "</head>\n<body>\n<div id=\"%s\">\n", r.className[r.navClass[page] + 2]);
  std::fprintf(f,
               "<div id=\"Nav\">\n<ul class=\"nav\">\n   <li class=\"other\"><a "
               "href=\"%s.html\">Reload page</a></li>\n",
               r.pageName[page]);
  for (int p = 0; p < kPages; ++p) {
    if (r.pageWriter[p] == nullptr) continue;
    // The Movie tab needs a writer and also a routineState of at least 2. Its link comes from
    // movieHref, while other tabs link to their page name.
    if (p == page::MOVIE && r.routineState < 2) continue;
    const std::string link = p == page::MOVIE ? html_escape(r.movieHref) : std::string(r.pageName[p]);
    if (p == page)
      std::fprintf(f, "   <li class=\"current\"><a href=\"%s.html\"><span class=\"main\">%s</span></a></li>\n",
                   link.c_str(), r.pageName[p]);
    else
      std::fprintf(f, "   <li class=\"%s\"><a href=\"%s.html\">%s</a></li>\n", r.className[r.navClass[p]],
                   link.c_str(), r.pageName[p]);
  }
  std::fprintf(f, "   <li><span class=\"dblogo\">Dashboard</span></li>\n</ul>\n");
}

// Head steps 5-7: the heading with brand, notice link and refresh cell.
void heading(int page, FILE* f) {
  Zykrpt& r = zykrpt_;
  std::fprintf(f, "</div>\n<div id=\"content\">\n");
  r.brandText = application_brand();
  std::fprintf(f,
               "<table class=heading>\n<tr>\n   <td class=\"heading left\">%s</td>\n   <td "
               "class=\"heading center\"><a href=\"%s\">\n   %s",
               r.brandText.c_str(), html_escape(r.noticeLink).c_str(), kNotice);
  if (r.refreshSeconds[page] > 0 && r.routineState <= 1)
    std::fprintf(f,
                 "</a></td>\n   <td class=\"heading right\">Refresh rate=%d(sec.)</td>\n</tr>\n</table>\n",
                 r.refreshSeconds[page]);
  else
    std::fprintf(f, "</a></td>\n   <td class=\"heading right\"></td>\n</tr>\n</table>\n");
}

// Head step 3: document type, sheet link, title and the refresh tag.
void document_head(int page, FILE* f) {
  Zykrpt& r = zykrpt_;
  std::fprintf(f,
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta http-equiv=\"content-type\"\n"
               "content=\"text/html; charset=UTF-8\">\n<link rel=\"stylesheet\" type=\"text/css\" "
               "href=\"%s\" >\n<title>DASHBOARD %s Page</title>\n",
               html_escape(r.styleSheet).c_str(), r.pageName[page]);
  if (r.routineState == 2) return;
  if (r.movieFlag == 1) {
    // fileName now names the next frame; the browser follows it by its bare
    // name, which resolves beside this frame whatever the directory is.
    char number[32];
    // With movieCount at 7 this gives "0008.html", which replaces the old number from
    // movieNumberAt on. The current frame is already open by then, so changing fileName does not
    // affect where it is written.
    std::snprintf(number, sizeof number, "%4.4d.html", r.movieCount + 1);
    r.fileName.resize(std::min(r.movieNumberAt, r.fileName.size()));
    r.fileName += number;
    const size_t slash = r.fileName.rfind('/');
    const std::string next = slash == std::string::npos ? r.fileName : r.fileName.substr(slash + 1);
    std::fprintf(f, "%sCONTENT=\"%2.2lld; URL=%s\">\n", "<META\n   HTTP-EQUIV=\"REFRESH\"\n   ",
                 static_cast<long long>(ipar(P::NSMOVE)), html_escape(next).c_str());
  } else if (r.refreshSeconds[page] > 0) {
    std::fputs(kRefreshTag, f);
    // The position just before the period is kept, so that the next zyk__htmlHead can seek there
    // and leave the text before it as it stands.
    r.refreshPos[page] = std::ftell(f);
    std::fprintf(f, "\"%2.2d\">\n", r.refreshSeconds[page]);
  }
}

}  // namespace

// Used after a failure, so the result of fclose is ignored. The position is reset with the file
// because it has a meaning only within that file, and the null writer removes the page's tab from
// bars written later.
void disable_page(int page) {
  Zykrpt& r = zykrpt_;
  if (r.pageFile[page] != nullptr) std::fclose(r.pageFile[page]);
  r.pageFile[page] = nullptr;
  r.pageWriter[page] = nullptr;
  r.refreshPos[page] = 0;
}

// Brackets the writing of one page: the constructor pushes the routine id, sets writingPage and
// writes the head. The former writingPage is kept so that a scope inside another one can put it
// back.
PageScope::PageScope(int page)
    : page_(page), id_(zykrpt_.pageRoutineId[page]), was_writing_(zykrpt_.writingPage), ok_(false) {
  if (page == page::PERFORMANCE && zykrpt_.movieFlag == 1) id_ = zykrpt_.pageRoutineId[page::MOVIE];
  zyk__push3_(&id_);
  zykrpt_.writingPage = page;
  ok_ = zyk__htmlHead(page);
}

// The tail is written only when the head succeeded, and before writingPage is restored. The pop
// comes last, mirroring the push that came first.
PageScope::~PageScope() {
  if (ok_) zyk__htmlTail(page_);
  zykrpt_.writingPage = was_writing_;
  zyk__pop3_(&id_);
}

FILE* html_page_file() {
  return zykrpt_.writingPage == page::MEMORY ? zykrpt_.pageFile[page::MEMORY] : nullptr;
}

double& dashboard_input_wait() { return input_wait_seconds(); }

}  // namespace zyk

using namespace zyk;

extern "C" {

// An open file with a remembered position is rewritten from the refresh period on, keeping its
// document type, sheet link and title. An open file without one is rewritten from offset 0, and a
// closed one is opened first; both then get the full head. Every path clears fileName, so a name
// set there serves a single page.
bool zyk__htmlHead(int page) {
  Zykrpt& r = zykrpt_;
  FILE* f = r.pageFile[page];
  if (f != nullptr) {
    // A remembered position without a period would leave CONTENT= open.
    if (r.refreshPos[page] != 0 && r.refreshSeconds[page] <= 0) r.refreshPos[page] = 0;
    if (std::fseek(f, long(r.refreshPos[page]), SEEK_SET) != 0)
      unit_printf(kUnitStdout, "zyk__htmlHead(%d):%d = fseek(fd=%llu, offset=%llu, SEEK_SET)\n", page, -1,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(f)),
                  static_cast<unsigned long long>(r.refreshPos[page]));
    if (r.refreshPos[page] != 0) {
      std::fprintf(f, "\"%2.2d\">\n", r.refreshSeconds[page]);
      navigation(page, f);
      heading(page, f);
      r.fileName.clear();
      return true;
    }
  } else {
    // A name in fileName takes precedence over the page's usual path; archive copies and movie
    // frames are directed to their own files this way.
    const std::string path = r.fileName.empty() ? page_path(r.htmlDir, r.pageName[page]) : r.fileName;
    f = open_page_file(path);
    if (f == nullptr) {
      unit_printf(kUnitStdout, " zyk__htmlHead:%p = fopen(%s, \"w+\")\n", static_cast<void*>(nullptr),
                  path.c_str());
      unit_printf(kUnitStdout, " Page=%s\n", r.pageName[page]);
      disable_page(page);
      r.fileName.clear();
      return false;
    }
    r.pageFile[page] = f;
    r.refreshPos[page] = 0;
  }
  document_head(page, f);
  navigation(page, f);
  heading(page, f);
  r.fileName.clear();
  return true;
}

void zyk__htmlTail(int page) {
  Zykrpt& r = zykrpt_;
  FILE* f = r.pageFile[page];
  if (f == nullptr) return;
  std::fputs("</div>\n</div>\n</body>\n</html>\n", f);
  // The rewrite goes over the old text in place, so a shorter page would end in remains of the
  // former one. If the old file had 9000 bytes and the new text ends at 8200, the file is cut to
  // 8200.
  const long length = std::ftell(f);
  const int fd = ::fileno(f);
  if (fd < 0) {
    unit_printf(kUnitStdout, "zyk__htmlTail(%d):%d = fileNumber(%lld)\n", page, -1,
                static_cast<long long>(reinterpret_cast<intptr_t>(f)));
    disable_page(page);
    return;
  }
  // Flushed first, so that the cut falls behind everything written.
  if (std::fflush(f) != 0 || std::ferror(f)) {
    unit_printf(kUnitStdout, "zyk__htmlTail(%d=%s):%d = fflush(fd=%lld)\n", page, r.pageName[page], -1,
                static_cast<long long>(fd));
    unit_printf(kUnitStdout, "Continuing\n");
    disable_page(page);
    return;
  }
  // A failed ftell gives -1 and is caught here, before it could reach ftruncate as a length.
  if (length < 0 || ::ftruncate(fd, off_t(length)) != 0) {
    unit_printf(kUnitStdout, "zyk__htmlTail(%d):%d = ftruncate(%d, %lld)\n", page, -1, fd,
                static_cast<long long>(length));
    disable_page(page);
    return;
  }
  if (ipar(P::IWATCH) & watch::TRACE_WRITES)
    unit_printf(kUnitStdout, " Dashbord updated page %s\n", r.movieFlag == 1 ? "Movie" : r.pageName[page]);
  // Reached only after a successful write, so a failed page keeps its mark. A movie frame goes to
  // another file and leaves the mark of the page itself alone.
  if (r.movieFlag != 1) r.changed[page].store(0, std::memory_order_relaxed);
}

void zyk__htmlClose(int page) {
  Zykrpt& r = zykrpt_;
  FILE* f = r.pageFile[page];
  // Emptied before the close, so the slot does not keep a closed stream even if fclose fails. The
  // position in refreshPos may stay, as zyk__htmlHead resets it when it opens the page again.
  r.pageFile[page] = nullptr;
  if (f == nullptr) return;
  // Fetched while the stream is still open, because the message below needs the number after the
  // close.
  const long long fd = ::fileno(f);
  if (std::fclose(f) != 0) {
    unit_printf(kUnitStdout, "zyk__htmlClose:%d = close(%lld)\n", -1, fd);
    r.pageWriter[page] = nullptr;
  }
}

void zyk__htmlNull() {}

}  // extern "C"
