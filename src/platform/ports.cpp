/*
 * Sends port traffic to the installed object, or to the simulated grabber when none is set; the
 * recorder notes an access after the inner ports return.
 */
#include "platform/ports.h"

#include "platform/simgrabber.h"

namespace {
TPortIO* installed = nullptr;
}  // namespace

TPortIO& Ports() { return installed ? *installed : SimulatedGrabber(); }

void SetPorts(TPortIO* ports) { installed = ports; }

std::uint8_t TPortRecorder::In(std::uint16_t port) {
  const std::uint8_t value = inner_.In(port);
  Accesses.push_back(PortIn(port, value));
  return value;
}

void TPortRecorder::Out(std::uint16_t port, std::uint8_t value) {
  inner_.Out(port, value);
  Accesses.push_back(PortOut(port, value));
}
