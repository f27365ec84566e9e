#pragma once
// Byte-wide I/O ports, as the driver of an add-in board reads and writes them.
// The program has one set of ports; the simulated frame grabber answers them
// unless another object is installed in its place (a recorder, in tests).
#include <cstdint>
#include <vector>

class TPortIO {
 public:
  virtual ~TPortIO() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

// The program's ports.
TPortIO& Ports();
// Installs `ports` (not owned) for every later access; nullptr gives the
// simulated frame grabber back its ports.
void SetPorts(TPortIO* ports);

// One access: a read (and the byte it gave) or a write (and the byte written).
struct TPortAccess {
  bool Out = false;
  std::uint16_t Port = 0;
  std::uint8_t Value = 0;
  bool operator==(const TPortAccess&) const = default;
};
inline TPortAccess PortIn(std::uint16_t port, std::uint8_t value) { return {false, port, value}; }
inline TPortAccess PortOut(std::uint16_t port, std::uint8_t value) { return {true, port, value}; }

// Passes every access on to the ports behind it and notes it, in order.
class TPortRecorder : public TPortIO {
 public:
  explicit TPortRecorder(TPortIO& inner) : inner_(inner) {}
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  std::vector<TPortAccess> Accesses;

 private:
  TPortIO& inner_;
};

// Installs ports for the life of the guard.
class TPortsInstalled {
 public:
  explicit TPortsInstalled(TPortIO& ports) { SetPorts(&ports); }
  ~TPortsInstalled() { SetPorts(nullptr); }
  TPortsInstalled(const TPortsInstalled&) = delete;
  TPortsInstalled& operator=(const TPortsInstalled&) = delete;
};
