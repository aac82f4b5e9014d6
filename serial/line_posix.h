// The serial line on a Linux terminal device: a serial port, a USB adapter,
// or a pseudo-terminal standing in for one.
//
// Opening is a checklist: open without waiting for carrier (waiting, as for
// the lock below, while another program holds the port with TIOCEXCL and
// the open refuses with EBUSY), refuse anything that is not a terminal, and
// any terminal that is the run's own (its controlling terminal, or one of
// its standard streams), take RTS back at once (the kernel raises it at the
// open), wait for the exclusive use of the port, set 9600 8N1 raw with no
// flow control from the driver's current settings, read them back, and
// discard whatever arrived before. Any step that fails closes the device
// again and fails with 68 "Device unavailable"; only a device that is not
// there, or a refused permission on a node made just now, is transient.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/end_request.h"
#include "serial/bounds.h"
#include "serial/line.h"

namespace velmorat {

struct LinuxLineOptions {
  // How long, from the start of the open, to wait for another program that
  // holds the port (another run of the driver, say) to give it up.
  double exclusiveUseWaitSeconds = kExclusiveUseWaitSeconds;
  // What ends every wait of the line at once; default: nothing does.
  EndRequest endRequest;
  // Told while another program holds the port (serial/port_claim.h).
  PortHeldNotice portHeld;
};

// How long after a device node was made or changed a refused permission
// may still be given: the system sets a new adapter's group and mode a
// moment after it makes the node.
inline constexpr double kFreshNodeSeconds = 2.0;

// Whether a node whose status changed at `nodeChanged` (st_ctim) is fresh
// enough at `now`, both on the system clock, for a refused permission to
// be worth waiting for: less than kFreshNodeSeconds apart.
bool PermissionMayStillBeGiven(const timespec& nodeChanged, const timespec& now);

// Why a device could not be opened, in a technician's words: the system's
// reason, and for a refused permission where to look: the group the device
// belongs to (`deviceGroup`, as DeviceGroupName tells it; none or empty: no
// hint).
std::string OpenRefusalText(int error, const std::optional<std::string>& deviceGroup);

// The name of the group that owns `device` (its number when the system
// names none); none when the device cannot be looked at, which only takes
// the hint away.
std::optional<std::string> DeviceGroupName(const std::string& device);

// The open line, or 68 "Device unavailable" with the device and why.
Result<std::unique_ptr<SerialLine>> OpenLinuxLine(const std::string& device,
                                                  const LinuxLineOptions& options = {});

// What a terminal descriptor is, as numbers to compare: the device number
// of the node it was opened by and, where the kernel tells it, that of the
// terminal behind it (the same but for an alias such as /dev/console, or for
// the master side of a pseudo-terminal, which stands for its other end).
// Nothing for what is no character device.
std::vector<dev_t> TerminalIdentities(int fd);

// Whether the terminal on `fd` is the device at `device`, by a look at the
// name alone: opening the device would raise its modem lines. False when
// `fd` is no terminal (a file, a pipe) or the name is no character device.
bool TerminalIsDevice(int fd, const std::string& device);

// The register's line settings made from the driver's `current` ones: every
// flag that matters is set explicitly, since settings outlive the programs
// that made them. Damaged bytes and breaks are marked in the data
// (serial/line_marks.h); reads never wait.
termios RegisterLineSettings(const termios& current);

}  // namespace velmorat
