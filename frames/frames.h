// Device frames: from a command record to what the register reads.
//
// This folder is pure: it takes records, texts and numbers and returns new
// values. It never opens a device, reads a clock, keeps state between calls
// or reads the command line: the record comes from frontend/.
//
//   money.h            exact amounts and the amount fields of a frame
//   checked_command.h  a command in the register's units, ready to encode
//   check.h            the rules by which a command is refused or let through
//   encoders.h         integers and hex digits as the register reads them,
//                      reversed texts, nibble pairs, count fields, the frame
//   commands.h         the text-line, closing and article bodies, framed
#pragma once

#include "frames/check.h"
#include "frames/checked_command.h"
#include "frames/commands.h"
#include "frames/encoders.h"
#include "frames/money.h"
