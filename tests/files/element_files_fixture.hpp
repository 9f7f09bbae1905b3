// Element (submatrix) files of the profile utilities' tests: the integer
// records of a list of elements written to a file held in memory, on disk
// without sequential buffers or on disk behind the unit's two sequential
// buffers, in fixed or variable format; and the records read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "io/records/records.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"

namespace zyk::filetest {

// One element: the storage word and the equation list.
struct Element {
  int64_t type;
  std::vector<int64_t> ieq;
  bool operator==(const Element&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Element& e) {
  os << "{" << e.type << ":";
  for (int64_t q : e.ieq) os << " " << q;
  return os << "}";
}

// Where an element file's integer part lives.
enum class Store { Memory, Disk, Sequential };

inline const char* store_name(Store s) {
  return s == Store::Memory ? "memory" : s == Store::Disk ? "disk" : "sequential";
}

class ElementFiles : public FileObjects {
 protected:
  void SetUp() override {
    FileObjects::SetUp();
    ipar(P::IERROR) = 1;
  }
  void TearDown() override {
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    FileObjects::TearDown();
  }

  // Opens NAME with the integer records of ELEMENTS (real records are not
  // written: the utilities read only the equation lists). Fixed records
  // are LENI words long (0: the longest record) and real records LENR
  // words long, variable ones as long as
  // they need (they have no disk form without sequential buffers). A part
  // with sequential buffers pages out of a small growing region as it is
  // written (buffers of 4 words).
  std::array<int64_t, lus::WORDS> make_file(const std::string& name,
                                            const std::vector<Element>& elements, bool fixed,
                                            Store store, int64_t leni = 0,
                                            int64_t lenr = 128) {
    std::array<int64_t, lus::WORDS> l{};
    int64_t longest = 2;
    for (const Element& e : elements) longest = std::max<int64_t>(longest, int64_t(e.ieq.size()) + 2);
    if (leni == 0) leni = longest;
    ipar(P::INCORE) = store == Store::Memory ? 1 : 0;
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = store == Store::Sequential || !fixed ? 4 : 0;
    int64_t lr = fixed ? lenr : 0, li = fixed ? leni : 0, lenv = 0, numv = 0,
            numrec = int64_t(elements.size());
    EXPECT_EQ(call([&] { zykos_(&lr, &li, &lenv, &numv, &numrec, name.c_str(), l.data(), name.size()); }), 0);
    int64_t addr = 1;
    for (size_t k = 0; k < elements.size(); ++k) {
      const Element& e = elements[k];
      std::vector<int64_t> w = {int64_t(e.ieq.size()), e.type};
      w.insert(w.end(), e.ieq.begin(), e.ieq.end());
      const int64_t n = int64_t(w.size());
      std::copy(w.begin(), w.end(), scratch_);
      const double at = double(fixed ? int64_t(k) * l[lus::LENI] + 1 : addr);
      EXPECT_EQ(zyk__zykwrt_(&l[lus::IUNIT], &at, scratch_, &n), 0);
      addr += n;
    }
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    const int64_t kind = fil_at(fil::MEMKIND, int(l[lus::IUNIT]));
    switch (store) {
      case Store::Memory: EXPECT_LT(kind, 0) << name; break;
      case Store::Disk: EXPECT_EQ(kind, 0) << name; break;
      case Store::Sequential: EXPECT_GT(kind, 0) << name; break;
    }
    return l;
  }

  // The records of the file as they are now, read through the file store.
  std::vector<Element> read_back(const std::array<int64_t, lus::WORDS>& l) {
    std::vector<Element> out;
    const bool fixed = l[lus::FORMAT] == recfmt::FIXED;
    int64_t lu = l[lus::IUNIT], addr = 1;
    for (int64_t k = 0; k < l[lus::NUMREC]; ++k) {
      const double at = double(fixed ? k * l[lus::LENI] + 1 : addr);
      const int64_t two = 2;
      EXPECT_EQ(zyk__zykred_(&lu, &at, scratch_, &two), 0);
      const int64_t n = scratch_[0], type = scratch_[1];
      const double rest = at + 2;
      if (n > 0) {
        EXPECT_EQ(zyk__zykred_(&lu, &rest, scratch_, &n), 0);
      }
      out.push_back({type, std::vector<int64_t>(scratch_, scratch_ + std::max<int64_t>(n, 0))});
      addr += n + 2;
    }
    return out;
  }

  void close_file(std::array<int64_t, lus::WORDS>& l) {
    EXPECT_EQ(call([&] { zykcs_(l.data()); }), 0);
  }
};

}  // namespace zyk::filetest
