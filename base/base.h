// base/: what every other folder stands on, and nothing else.
//
//   failure.h           numbered failures, the Problem an operation met, and
//                       Result: a value or its Problem
//   text_type.h         the Text type
//   descriptor_posix.h  the owner of a POSIX descriptor, the system's
//                       error text
//
// It includes no other folder of the program.
#pragma once

#include "base/failure.h"
#include "base/text_type.h"
