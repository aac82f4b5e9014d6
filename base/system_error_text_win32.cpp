/*
 * Looks up a Windows code in the standard library's system category.
 */
#include <system_error>

#include "base/system_error_text.h"

namespace velmorat {

std::string SystemErrorText(int error) { return std::system_category().message(error); }

}  // namespace velmorat
