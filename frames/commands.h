// The bodies of the register's commands, each read from the fields that
// follow cashNo on the command line.
//
// A body is either built, or the run ends quietly (an article code of 0),
// or the command is refused: the register would otherwise receive another
// amount or department than the caller wrote.
#pragma once

#include <string>
#include <variant>

#include "frontend/fields.h"
#include "frontend/invocation.h"
#include "frontend/text.h"

namespace velmorat {

// Why a command is not sent: the field as the caller wrote it, and what is
// wrong with it.
struct Refusal {
  std::string field;  // "qty", "price", "rabat", "sum" or "dep"
  Text text;          // the field text from the command line
  std::string reason;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

using BodyResult = std::variant<Text, QuietEnd, Refusal>;

inline constexpr char kTextLineCommand = '\x02';
inline constexpr char kTextLineSelector = '\xFE';
inline constexpr char kClosingCommand = '\x04';
inline constexpr char kArticleCommand = '\x02';
inline constexpr int kMessageWidth = 22;
inline constexpr int kCodeWidth = 13;

// Mode 2: the 22 characters from the cursor (";" included), padded.
Text TextLineBody(const Text& line, FieldCursor cursor, int cashNo);

// Mode 0: cashNo, then optionally payment selector, amount paid and the
// decimal-point digit.
BodyResult ClosingBody(const Text& line, FieldCursor cursor, int cashNo);

// Modes 1 and 3: one article line; the two modes differ in their payment
// selector bytes only.
BodyResult ArticleBody(const Text& line, FieldCursor cursor, int mode, int cashNo);

}  // namespace velmorat
