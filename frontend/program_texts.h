// What the program says of itself: the version line and text, the usage
// screen and the help text.
#pragma once

#include <string_view>
#include <vector>

#include "frontend/text.h"

namespace velmorat {

// The version alone: "0.1.0".
Text VersionNumber();

// "velmorat" and the version, without line end.
Text VersionLine();

// What --version prints, in the form people know from other commands: the
// version line, the copyright line, the licence line and the warranty
// line, each ended with LF.
Text VersionText();

// One item of the usage screen: written to the console as it stands, with
// or without the console line end after it.
struct UsageItem {
  Text text;
  bool lineEnd = true;
};

// The usage screen, item by item, in the order it is written after the
// console is cleared. Line 9 comes in three items; the last has no line end.
std::vector<UsageItem> UsageScreen();

// The help text of "--help", in the usual form of a command's help: the
// usage, the three command forms, every option, the environment, the
// failure record, the exit statuses and examples safe to paste. Every line
// ends with `lineEnd`, the last one too.
Text HelpText(std::string_view lineEnd);

}  // namespace velmorat
