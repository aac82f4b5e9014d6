/*
 * Supplies a bare newline as the line end of text for people.
 */
#include "app/machine.h"

namespace velmorat {

std::string_view TextLineEnd() { return "\n"; }

}  // namespace velmorat
