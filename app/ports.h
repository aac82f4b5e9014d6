// The ports as the environment names their devices: VELMORAT_COM1 to
// VELMORAT_COM99 over the system's defaults for COM1 and COM2.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "serial/port_devices.h"

namespace velmorat {

// The environment variable that names the device of `port`: VELMORAT_COM1,
// VELMORAT_COM2, ...
inline constexpr std::string_view kPortVariablePrefix = "VELMORAT_COM";
std::string PortVariable(int port);

// The system's ports, each named again by its variable where the
// environment sets one (`variables`: the values of VELMORAT_COMn by n; an
// empty value names nothing): COM1 and COM2 have a default device, the
// ports above them only the one their variable names.
PortDevices PortDevicesFromVariables(const std::map<int, std::string>& variables);

// Why a command for `port` goes nowhere when no device serves it, told the
// same by a run and by a dry run: a port past COM2 up to COM99 may only
// lack its variable, which the one who set up the till must hear; no
// variable names a port outside them, so none is offered there.
std::string PortNotServedReason(int port);

}  // namespace velmorat
