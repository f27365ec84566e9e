/*
 * Register commands are sent through the ports and count as done once the status bit flips; the
 * small register 0 operations are built on a read followed by a write. A frame capture sets the
 * grab bit, polls register 1 until the frame is there, then sets the video address once and
 * streams the lines out. A timeout at any handshake travels up as false, and the remaining steps
 * are skipped.
 */
#include "grabber/grabber.h"

#include "platform/ports.h"

REGS8031 DEFAULTREGS{};

namespace {
constexpr std::uint8_t kToggle = 0x40;

using Clock = std::chrono::steady_clock;

// Reads the status port until its toggle bit differs from `before`.
bool AwaitToggle(std::uint8_t before) {
  const Clock::time_point limit = Clock::now() + kHandshakeLimit;
  while ((Ports().In(CTL_STAT) & kToggle) == before)
    if (Clock::now() > limit) return false;
  return true;
}

// Reads register 0, lets `change` alter it and writes it back.
template <typename F>
bool ChangeRegister0(F change) {
  // Costs two handshakes. When the read fails nothing is written, so the other bits are never
  // overwritten with an unknown value.
  std::uint8_t value;
  if (!ReadReg(0, value)) return false;
  change(value);
  return WriteReg(0, value);
}
}  // namespace

void SetBit(std::uint8_t& value, int bit) { value = static_cast<std::uint8_t>(value | (1u << bit)); }
void ClearBit(std::uint8_t& value, int bit) { value = static_cast<std::uint8_t>(value & ~(1u << bit)); }

void SetAddress(std::uint16_t address) {
  const auto low = static_cast<std::uint8_t>(address & 0xFF), high = static_cast<std::uint8_t>(address >> 8);
  Ports().Out(ADDRLO, low);
  Ports().Out(ADDRHI, high);
  Ports().Out(ADDRLO, low);
}

bool ReadReg(std::uint8_t reg, std::uint8_t& value) {
  // The toggle bit is sampled before the command goes out: sampled afterwards, a quick answer
  // would already be in it and the wait would time out.
  const std::uint8_t before = Ports().In(CTL_STAT) & kToggle;
  Ports().Out(IOBASE, reg);
  if (!AwaitToggle(before)) return false;
  value = Ports().In(DATAREG);
  return true;
}

bool WriteReg(std::uint8_t reg, std::uint8_t value) {
  // The value has to be in the data port before the command that makes the board take it; register
  // 1, for example, is written by command 0x81.
  Ports().Out(DATAREG, value);
  const std::uint8_t before = Ports().In(CTL_STAT) & kToggle;
  Ports().Out(IOBASE, static_cast<std::uint8_t>(reg + 0x80));
  return AwaitToggle(before);
}

bool Clr_VidEnable() {
  return ChangeRegister0([](std::uint8_t& v) { ClearBit(v, 7); });
}
bool Set_Grab() {
  return ChangeRegister0([](std::uint8_t& v) { SetBit(v, 6); });
}
bool Clr_Grab() {
  return ChangeRegister0([](std::uint8_t& v) { ClearBit(v, 6); });
}
bool ClrGenlock() {
  return ChangeRegister0([](std::uint8_t& v) { ClearBit(v, 0); });
}

// Any mode other than 0 and 1 writes nothing.
void SetReset(std::uint8_t mode) {
  if (mode == 1) {
    for (std::uint8_t v : {0x00, 0x80, 0x00}) Ports().Out(CTL_STAT, v);
  } else if (mode == 0) {
    for (std::uint8_t v : {0x40, 0xC0, 0x40, 0x00}) Ports().Out(CTL_STAT, v);
  }
}

bool SetPal() {
  static constexpr std::uint8_t kValues[48] = {
      0x81, 0x41, 0x02,                                                  // 0 - 2
      0x00, 0x00, 0x00, 0x00, 0x00,                                      // 3 - 7 (kept)
      0xDC, 0x6E, 0x64, 0x5D, 0x00, 0x00, 0x10, 0xF0, 0x80, 0x02,        // 8 - 17
      0x2F, 0x00, 0x6E, 0x00, 0x17, 0x00, 0x11, 0x01, 0xFF, 0x05, 0x05, 0x1E,  // 18 - 29
      0x00, 0x00, 0x01, 0x00,                                            // 30 - 33
      0x2F, 0x00, 0x6E, 0x00, 0x17, 0x00, 0x11, 0x01, 0xFF, 0x05, 0x05, 0x1E,  // 34 - 45
      0x6E, 0x00,                                                        // 46 - 47
  };
  // Registers 3 - 7 are not assigned: they keep what the table holds.
  for (int i = 0; i < 48; ++i)
    if (i < 3 || i > 7) DEFAULTREGS.Reg[i] = kValues[i];
  // The first register that gets no answer ends the loop; those before it stay written.
  for (int i = 0; i < 48; ++i)
    if (!WriteReg(static_cast<std::uint8_t>(i), DEFAULTREGS.Reg[i])) return false;
  return true;
}

void GetVRAM(std::size_t count, std::uint8_t* buffer) {
  for (std::size_t i = 0; i < count; ++i) buffer[i] = Ports().In(VRAM);
}

void GetVRAMD(std::size_t count, std::uint8_t* buffer) {
  for (std::size_t i = 0; i < count; ++i) *(buffer - i) = Ports().In(VRAM);
}

bool WaitFrame() {
  // The limit is checked only between register reads, so a last slow handshake can stretch the
  // wait beyond kFrameLimit.
  const Clock::time_point limit = Clock::now() + kFrameLimit;
  for (;;) {
    std::uint8_t status;
    if (!ReadReg(1, status)) return false;
    if (status & 0x40) return true;
    if (Clock::now() > limit) return false;
  }
}

bool Capture(std::uint8_t* block, std::size_t size) {
  if (!block || size < kFrameBlock) return false;
  if (!Set_Grab() || !WaitFrame()) return false;
  // One address is enough for all 255 lines, because each read moves it on.
  SetAddress(0);
  // Offsets 0xFF00, 0xFE00, ... 0x0100: one video line each, first line highest.
  for (std::uint16_t offset = 0xFF00; offset > 0; offset = static_cast<std::uint16_t>(offset - 256))
    GetVRAM(kFrameColumns, block + offset);
  return true;
}
