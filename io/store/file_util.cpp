// Helpers shared by the sources of the file store.
#include "io/store/file_util.hpp"

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/text/text.hpp"

namespace zyk::io {

void set_file_name_field(std::string_view text) {
  put_field(dch_at(dch::FILENAME), text, dch::FIELD_LEN);
}

void dashboard(int64_t page, int64_t urgency) {
  if (ipar(P::IWATCH) > 0) dashboard_hooks.htmlupdate(&page, &urgency);
}

}  // namespace zyk::io
