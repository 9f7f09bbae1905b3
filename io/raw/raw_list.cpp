// Reading the raw-device list ZYKRAW. The records are scanned with the
// rules of the formats they are written for (white space between fields
// and after a record is skipped, whatever lines it spans), but into strings
// of any length instead of fixed buffers.
#include "io/raw/raw_list.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/text/text.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"

namespace zyk::io {

using ll = long long;

RawList::RawList() {
  fp_ = std::fopen("ZYKRAW", "r");
  if (fp_ == nullptr) {
    const int err = errno;
    std::printf("zyk__ioini: %d = fopen(%p, ZYKRAW,r)\n", 1, static_cast<void*>(nullptr));
    std::printf("zyk__ioini: System Error Condition = %d\n", err);
    std::printf("zyk__ioini: %s\n", zyk__strerror(err));
    if (const int rc = std::fflush(stdout); rc != 0)
      std::printf("zyk__ioini: fflush(stdout) returned %d\n", rc);
    set_file_name_field("ZYKRAW");
    fatal_error(err::OPEN, {0, ipar(P::NUMIOQ) * ipar(P::NUMVOL) * ipar(P::NUMSTP)});
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp_)) > 0;) text_.append(buf, n);
}

void RawList::close() {
  if (fp_ != nullptr) std::fclose(fp_);
  fp_ = nullptr;
}

void RawList::skip_space() {
  while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
}

// "%s": white space, then the characters up to the next white space.
bool RawList::token(std::string* out) {
  skip_space();
  const size_t from = at_;
  while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  if (at_ == from) return false;
  out->assign(text_, from, at_ - from);
  return true;
}

// "%<width>lld": white space, then a sign and digits of at most WIDTH
// characters together; at least one digit.
bool RawList::number(int64_t* out, int width) {
  skip_space();
  size_t i = at_;
  const size_t end = std::min(text_.size(), at_ + size_t(width));
  const bool negative = i < end && text_[i] == '-';
  if (i < end && (text_[i] == '-' || text_[i] == '+')) ++i;
  int64_t v = 0;
  const size_t digits = i;
  while (i < end && std::isdigit(static_cast<unsigned char>(text_[i])))
    v = 10 * v + (text_[i++] - '0');
  if (i == digits) return false;
  at_ = i;
  *out = negative ? -v : v;
  return true;
}

std::string RawList::first() {
  record_ = 1;
  const std::string cols = text_.substr(0, 3);
  at_ = cols.size();
  std::string path;
  const bool read = cols.size() == 3 && token(&path);
  skip_space();
  const bool blank = cols.find_first_not_of(' ') == std::string::npos;
  if (read && blank) return path;
  std::printf("zyk__ioini: fscanf(fp,    s,iqsv,path)\n");
  std::printf("zyk__ioini: fscanf(%p, %s, %3s %s)\n", static_cast<void*>(fp_), "%3c %s",
              cols.c_str(), path.c_str());
  std::printf("zyk__ioini: Record...=%d\n", record_);
  if (!blank) {
    std::printf("zyk__ioini: Error on first record in ZYKRAW.\n");
    std::printf("            This is the mount point for unstriped files.\n");
    std::printf("            The first 3 columns must be blank.\n");
    std::printf("            The value specified was %3s\n", cols.c_str());
  }
  std::printf("zyk__ioini: Error reading file ZYKRAW\n");
  fatal_error(err::READ, {0});
}

bool RawList::next(RawRecord* r) {
  ++record_;
  r->ok = number(&code_, 3) && token(&path_);
  skip_space();
  r->code = code_;
  r->path = path_;
  return r->ok;
}

void RawList::striped_error(const RawRecord& r, int64_t q, int64_t k, int64_t v) const {
  std::printf("zyk__ioini:\n istat = fscanf_s(fp,3d s,iqsv,path)\n");
  std::printf("zyk__ioini:\n %d = fscanf_s(%p, %s, %lld, %s)\n", -1, static_cast<void*>(fp_),
              "%3d %s", ll(r.code), r.path.c_str());
  std::printf("zyk__ioini: Record...=%d\n", record_);
  std::printf("zyk__ioini: Volume...=%lld\n", ll(v));
  std::printf("zyk__ioini: Queue....=%lld\n", ll(q));
  std::printf("zyk__ioini: Stripe...=%lld\n", ll(k));
  std::printf("zyk__ioini: Error reading file ZYKRAW\n");
  fatal_error(err::READ, {0});
}

}  // namespace zyk::io
