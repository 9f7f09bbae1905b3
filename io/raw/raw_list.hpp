// The raw-device list file ZYKRAW of the working directory, read record by
// record as the formats "%3c %s\n" (record 1) and "%3lld %s\n" (the others)
// read it: blanks in columns 1 to 3 and the path of the unstriped device,
// then a code q*100 + s*10 + v of at most 3 digits and the path of the
// device of queue q, stripe s and volume v. Paths are single tokens of any
// length. A list that cannot be opened or read ends the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zyk::io {

// A record of the striped devices; CODE and PATH keep what the last record
// read left in them when this one could not be read (OK false).
struct RawRecord {
  bool ok = false;
  int64_t code = 0;
  std::string path;
};

class RawList {
 public:
  // Opens ZYKRAW; a failure ends the run with error 6.
  RawList();
  ~RawList() { close(); }
  RawList(const RawList&) = delete;
  RawList& operator=(const RawList&) = delete;

  // Record 1: the path of the unstriped device. Columns 1 to 3 that are not
  // blank, or the end of the file, end the run with error 8.
  std::string first();
  // The next record; false at the end of the file or for a record whose
  // code cannot be read.
  bool next(RawRecord* r);
  // Ends the run with error 8 for the record of queue Q, stripe K, volume V
  // that could not be read.
  [[noreturn]] void striped_error(const RawRecord& r, int64_t q, int64_t k, int64_t v) const;
  void close();

 private:
  void skip_space();
  bool token(std::string* out);
  bool number(int64_t* out, int width);

  FILE* fp_ = nullptr;
  std::string text_;
  size_t at_ = 0;
  int record_ = 0;
  int64_t code_ = 0;
  std::string path_;
};

}  // namespace zyk::io
