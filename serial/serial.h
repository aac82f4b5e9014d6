// serial/: the serial line to the register, as bytes.
//
// What the folder offers: every bound on the line's waits (bounds.h), a
// narrow line interface (line.h) with the line of the system it is built
// for (system_line.h: the Linux terminal line in line_posix.h, the Windows
// port in line_win32.h), the wait for the exclusive use of a port that both
// open over a try of their own (port_claim.h), the drain of the transmit
// queue at the close (line_drain.h), the decoding of the driver's line-error
// marks (line_marks.h), the receive queue and its marks (receive_queue.h),
// which device stands for each port (port_devices.h), the serial devices the
// machine has, listed without opening any (device_list.h), and the run's one
// serial channel with its open, send, test, read and close
// (serial_channel.h), and the client's side of a com-port Telnet session
// for a network serial server, as pure code (telnet.h). A port's device may
// also be a network port (network_address.h: socket://HOST:PORT,
// rfc2217://HOST:PORT), which the system's line opens as a TCP connection
// (network_line_posix.h on Linux).
//
// What it never does: build, read or check a frame, or know what an answer
// means. It knows bytes, not frames; what goes on the line is the caller's
// bytes and one CR. The register's protocol over the line is protocol/'s.
#pragma once

#include "serial/bounds.h"
#include "serial/device_list.h"
#include "serial/line.h"
#include "serial/line_drain.h"
#include "serial/line_marks.h"
#include "serial/network_address.h"
#include "serial/port_claim.h"
#include "serial/port_devices.h"
#include "serial/receive_queue.h"
#include "serial/serial_channel.h"
#include "serial/system_line.h"
#include "serial/telnet.h"
