// The steps of the open of a unit, shared by its sources (open.cpp: the
// claim, names and disk; open_memory.cpp: the pool and the caller's
// memory; open_trace.cpp: the trace).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/store/file_util.hpp"

namespace zyk::io {

// The seven parameters an open changes for its own duration.
struct SavedParams {
  int64_t iexist, iosync, iotype, incore, numioq, numstp, numvol;
  SavedParams();
  void restore() const;
};

// Where a file that may live in the pool went.
enum class Placement { InPool, OnDisk, NoFile, Failed };

class Opener {
 public:
  Opener(const char* name, int64_t itype, int64_t* lenrec, int64_t numrec, int64_t* lu,
         int64_t namelen);
  int64_t run();

 private:
  struct Region {
    int64_t md1 = 1, md2 = 0;
  };

  // Every failure restores the parameters, gives back a region and the
  // unit it claimed, and reports NERR.
  int64_t fail(int nerr);
  void release_unit();
  bool claim_unit();
  void init_unit();
  int64_t type_word() const {
    return (type_ == ftype::SEGTAB || type_ == ftype::SUBINT) ? -type_ : type_;
  }
  bool integer_data() const { return type_word() < 0; }

  bool memory_size();
  int64_t in_caller_memory();
  Placement in_pool();
  int64_t no_file();
  void give_back_region();

  bool make_disk_name();
  void choose_striping();
  void physical_name();
  int64_t open_on_disk();
  int64_t written_elsewhere();
  int64_t finish();

  bool tracing() const;
  void trace_arguments() const;
  void trace_raw(std::string_view text) const;
  void trace_list(std::string_view text, int64_t n) const;
  void trace_text(std::string_view text, std::string_view value) const;
  void trace_unit(std::string_view location) const;

  const char* name_;
  int64_t namelen_, type_, lenrec_, numrec_, lu_in_;
  int64_t* lenrec_out_;
  int64_t* lu_out_;
  SavedParams saved_;
  int u_ = 0;
  bool claimed_ = false;
  int64_t memsize_ = 0;
  int64_t iqsv_ = 0;
  Region region_;
  std::string disk_name_;
};

}  // namespace zyk::io
