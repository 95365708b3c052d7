/*
 * Turns a failed open into an English sentence for the user. LastOpenProblem takes the cause and
 * message from the transport and the device from the port map, and PortProblemText words them. The
 * transport is asked without a port number, so the call belongs right after the failed open,
 * before another port is opened.
 */
#include "port_problem.h"

#include "port_map.h"

namespace kolven {

std::string PortDevice(int port) {
  const std::string entry = PortDevicePath(static_cast<unsigned>(port));
  return entry.empty() ? entry : EntryTarget(entry);
}

std::string PortProblemText(int port, ComFailure why, const std::string& error, const std::string& device) {
  const std::string name = "COM" + std::to_string(port);
  // With a device the detail reads like "/dev/ttyUSB0: Permission denied"; without one it is the
  // message alone.
  const std::string detail = device.empty() ? error : device + ": " + error;
  switch (why) {
    case ComFailure::None: return device.empty() ? name : name + " (" + device + ")";
    case ComFailure::InvalidArgument: return "No port is selected";
    case ComFailure::Missing:
      return name + " is not found (" + detail + "). Check the device's connection and choose the port again.";
    case ComFailure::Permission:
      return "No permission to open " + name + " (" + detail +
             "). Add the user to the dialout group (sudo adduser $USER dialout) and log in again.";
    case ComFailure::Busy: return name + " is in use by another program (" + detail + ").";
    case ComFailure::Settings: return name + " cannot be set up for communication (" + detail + ").";
    // Falls to the general sentence below, which also serves a value outside the enumeration.
    case ComFailure::Other: break;
  }
  return name + " cannot be opened (" + detail + ").";
}

std::string LastOpenProblem(PortIo& io, int port) {
  return PortProblemText(port, io.LastFailure(), io.LastError(), PortDevice(port));
}

}  // namespace kolven
