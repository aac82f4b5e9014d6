// The serial line on a Windows communications port: COM1 or COM2 of the PC,
// the COMn of a USB adapter, or a port that wine maps to a Linux device.
//
// Opening is a checklist: open the port for overlapped I/O, waiting for
// another program that holds it (a port has one user at a time), take RTS
// back at once, set queues of 512 bytes and 9600 8N1 binary with DTR on and
// no flow control of any kind, read the settings back, make reads return at
// once with what has arrived, and discard whatever arrived before. Any step
// that fails closes the port again and fails with 68 "Device unavailable".
//
// The port tells of damaged bytes only by error flags for what arrived since
// the last look (ClearCommError). The line hands its input over in the
// marked form that the Linux terminal driver uses (serial/line_marks.h), so
// that the channel takes both lines' input alike; bytes lost to an overrun
// are counted for OverrunCount().
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/end_request.h"
#include "serial/bounds.h"
#include "serial/line.h"

namespace velmorat {

struct Win32LineOptions {
  // How long, from the start of the open, to wait for another program that
  // holds the port (another run of the driver, say) to give it up.
  double exclusiveUseWaitSeconds = kExclusiveUseWaitSeconds;
  // What ends every wait of the line at once; default: nothing does.
  EndRequest endRequest;
  // Told while another program holds the port (serial/port_claim.h).
  PortHeldNotice portHeld;
};

// The open line, or 68 "Device unavailable" with the device and why.
Result<std::unique_ptr<SerialLine>> OpenWin32Line(const std::string& device,
                                                  const Win32LineOptions& options = {});

// What a refused open of the port (CreateFile's `error`) means: false when
// another program holds the port, which the open waits for; otherwise 68
// naming `device` and the system's reason, transient only for a port that
// is not there.
Result<bool> OpenRefusal(const std::string& device, DWORD error);

// The name under which CreateFile finds the port: "COM2" becomes "\\.\COM2",
// the only form that also reaches COM10 and above. A name that already is a
// device path, or any path, stays as it is.
std::string Win32DevicePath(const std::string& device);

// The register's line settings made from the port's `current` ones: every
// field that matters is set explicitly, since settings outlive the programs
// that made them.
DCB RegisterLineSettings(const DCB& current);

// Whether the port took the register's settings, as read back after setting
// them; RTS only counts on a port that has modem lines.
bool RegisterSettingsHold(const DCB& applied, bool hasModemLines);

// The bytes of one look at the port in marked form: FF doubled, and with
// `damaged` every byte as FF 00 byte. The port cannot tell which byte of a
// look was damaged; the register answers one byte at a time, so a damaged
// look nearly always holds that one byte, and no byte of it may pass for an
// undamaged answer.
std::string MarkedInput(std::string_view bytes, bool damaged);

}  // namespace velmorat
