// Device frames: what the register reads, built from the command line.
//
// This folder is pure: it takes texts and numbers and returns new values.
// It never opens a device, reads a clock or keeps state between calls.
//
//   encoders.h      reversed texts, nibble pairs, count fields, the frame
//   money.h         exact amounts and the amount fields of a frame
//   commands.h      the text-line, closing and article bodies
//   transmission.h  a whole command line to the frame for its port
#pragma once

#include "frames/commands.h"
#include "frames/encoders.h"
#include "frames/money.h"
#include "frames/transmission.h"
