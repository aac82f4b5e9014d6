// The command front end: the command line, the usage screen, the field
// reader, and the number conversions and text primitives every other folder
// uses.
//
// Nothing here touches a device, a file or the console; the usage screen is
// returned as items for the caller to write.
//
//   text.h        byte-string primitives with their edge rules
//   numbers.h     ParseNumber, RoundToInt16, FormatInteger, FormatHex
//   fields.h      the field cursor and the four ways of taking a field
//   invocation.h  CommandLine, the usage screen and the leading fields
#pragma once

#include "frontend/fields.h"
#include "frontend/invocation.h"
#include "frontend/numbers.h"
#include "frontend/text.h"
