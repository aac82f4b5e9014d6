// base/: what every other folder stands on, and nothing else: the words in
// which a failure is told, and the system's primitives, once each.
//
//   result.h                   numbered failures, the Problem an operation
//                              met, and Result: a value or its Problem
//   text_type.h                the Text type
//   clock.h                    the monotonic clock and the Deadline of every
//                              bounded wait
//   exit_statuses.h            every exit status the driver ends with
//   end_request.h              the request that the run end, as the value
//                              every wait watches, and the wait it ends
//   process_id.h               this process's id
//   system_error_text.h        the system's words for one of its error codes
//   system_random.h            bytes from the system's randomness
//   local_time.h               the local date and time, also in a form a
//                              signal handler may use
//   standard_streams.h         writing to standard output and error
//   signal_safe_text.h         text put together without allocating
//   json_writer.h              one JSON object on one line, with texts of
//                              no known character set given back byte for
//                              byte
//   descriptor_posix.h         the owner of a POSIX descriptor
//   descriptor_output_posix.h  writing to a descriptor that never fails
//   poll_posix.h               poll(2) bounded to the nanosecond
//   handle_win32.h             the owner of a Windows handle
//   wait_win32.h               the bound of a Windows wait
//
// It includes no other folder of the program.
#pragma once

#include "base/clock.h"
#include "base/end_request.h"
#include "base/exit_statuses.h"
#include "base/json_writer.h"
#include "base/local_time.h"
#include "base/process_id.h"
#include "base/result.h"
#include "base/signal_safe_text.h"
#include "base/standard_streams.h"
#include "base/system_error_text.h"
#include "base/system_random.h"
#include "base/text_type.h"
