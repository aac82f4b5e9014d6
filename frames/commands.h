// Encode: the bodies of the register's commands and the frame around them,
// from a checked command. Pure: every value is already in the register's
// units and fits its field, so nothing here can fail.
#pragma once

#include "base/text_type.h"
#include "frames/checked_command.h"

namespace velmorat {

inline constexpr char kTextLineCommand = '\x02';
inline constexpr char kTextLineSelector = '\xFE';
inline constexpr char kClosingCommand = '\x04';
inline constexpr char kArticleCommand = '\x02';

// Fixed digits of an article body: four between the code and the
// department, and the two between the groups and the decimal point.
inline constexpr char kArticleDigitsAfterCode[] = "0000";
inline constexpr char kArticleDigitsAfterGroups[] = "01";

// cashNo and the message, reversed.
Text TextLineBody(const CheckedTextLine& line);

// cashNo, then, with a payment, the selector, the amount paid and the
// decimal-point digit.
Text ClosingBody(const CheckedClosing& closing);

// One article line; the two article modes differ in their selector bytes.
Text ArticleBody(const CheckedArticle& article);

// The body of the command: an empty one for a mode that names none.
Text CommandBody(const CheckedCommand& command);

// What goes on the line for the command: its body, framed.
Text CommandFrame(const CheckedCommand& command);

}  // namespace velmorat
