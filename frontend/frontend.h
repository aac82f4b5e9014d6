// The command front end: the command line, the usage screen, the field
// reader, the number conversions and text primitives, and the parse of a
// command line into a command record.
//
// Nothing here touches a device, a file or the console, and nothing here
// decides whether a command is sent; the usage screen is returned as items
// for the caller to write.
//
// Two ways to fail, each for its own part. The field reading (text.h,
// ParseNumber and RoundToInt16 of numbers.h, fields.h) keeps the field rule
// of field_rule.h by contract: a failing step is abandoned and its value
// kept, because the register's callers rely on what a field then reads as.
// Everything else that can fail gives back a Result, and nothing of the
// field rule leaves this folder: the parse hands on a plain record.
//
//   field_rule.h      how a failing step of the reading is skipped
//   text.h            byte-string primitives with their edge rules
//   numbers.h         ParseNumber, RoundToInt16,
//                     and whether a field text is wholly a number
//   fields.h          the field cursor and the four ways of taking a field
//   command_tail.h    the command tail and CommandLine
//   program_texts.h   the version, the usage screen and the help text
//   command_record.h  the typed record of a command line
//   parse.h           the command line read into that record
#pragma once

#include "frontend/command_record.h"
#include "frontend/command_tail.h"
#include "frontend/field_rule.h"
#include "frontend/fields.h"
#include "frontend/numbers.h"
#include "frontend/parse.h"
#include "frontend/program_texts.h"
#include "frontend/text.h"
