/*
 * Looks up an errno value in the standard library's generic category.
 */
#include <system_error>

#include "base/system_error_text.h"

namespace velmorat {

std::string SystemErrorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace velmorat
