/*
 * Supplies carriage return and newline as the line end on Windows.
 */
#include "app/text_line_end.h"

namespace velmorat {

std::string_view TextLineEnd() { return "\r\n"; }

}  // namespace velmorat
