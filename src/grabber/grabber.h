#pragma once
// The driver of the frame-grabber board at I/O base 0x240: its registers,
// the handshake with its controller, its video memory and the default
// register set. Every access goes through the program's ports
// (platform/ports.h).
//
// The board answers each register command by toggling bit 6 of its status
// port, and a grab by setting bit 6 of register 1. Neither wait is endless:
// a command gets kHandshakeLimit and a frame kFrameLimit; the operations that
// wait answer false when the board did not answer in time.
#include <chrono>
#include <cstddef>
#include <cstdint>

enum GrabberPort : std::uint16_t {
  IOBASE = 0x240,    // command: register number to read, number + 0x80 to write
  DATAREG = 0x241,   // the value written to or read from the register
  ADDRLO = 0x242,    // video memory address, low byte
  ADDRHI = 0x243,    // video memory address, high byte
  VRAM = 0x244,      // video memory data; each read advances the address
  PRAM = 0x245,      // (not used)
  CTL_STAT = 0x246,  // read: status (bit 6 toggles per command); write: control
};

inline constexpr std::chrono::milliseconds kHandshakeLimit{100};
inline constexpr std::chrono::milliseconds kFrameLimit{1000};

// The bytes of a video frame: 255 lines of 256 pixels.
inline constexpr int kFrameColumns = 256;
inline constexpr int kFrameLines = 255;
// The block a frame is read into: 64 KB.
inline constexpr std::size_t kFrameBlock = 0x10000;

// One byte per board register, 0..47.
struct REGS8031 {
  std::uint8_t Reg[48];
};
// The register set SetPal writes; filled by SetPal just before it is used.
extern REGS8031 DEFAULTREGS;

void SetBit(std::uint8_t& value, int bit);
void ClearBit(std::uint8_t& value, int bit);

// Points the video memory address at `address`: low byte, high byte, low byte again.
void SetAddress(std::uint16_t address);
// Reads register `reg` after the board's handshake.
bool ReadReg(std::uint8_t reg, std::uint8_t& value);
// Writes `value` to register `reg` and waits for the board's handshake.
bool WriteReg(std::uint8_t reg, std::uint8_t value);
bool Clr_VidEnable();
bool Set_Grab();
bool Clr_Grab();
bool ClrGenlock();
// Pulses the control port: mode 1 writes 0x00, 0x80, 0x00; mode 0 writes
// 0x40, 0xC0, 0x40, 0x00.
void SetReset(std::uint8_t mode);
// Fills DEFAULTREGS and writes registers 0..47 from it, in order.
bool SetPal();
// `count` reads of the video memory, stored at ascending addresses from `buffer`.
void GetVRAM(std::size_t count, std::uint8_t* buffer);
// `count` reads of the video memory, stored at descending addresses: the
// first at `buffer`, the next just below it, and so on.
void GetVRAMD(std::size_t count, std::uint8_t* buffer);
// Waits until register 1 says that the frame is grabbed.
bool WaitFrame();
// Grabs one frame and reads it into the first 64 KB of `block` (which must
// hold at least kFrameBlock bytes): video line k (0..254) goes to offsets
// 0xFF00 - 256k .. 0xFF00 - 256k + 255, each line in ascending order, so that
// in a DIB 256 pixels wide the first line is the top one. Offsets 0..0xFF
// are not written. False, with nothing read, when the block is too small or
// the board does not answer.
bool Capture(std::uint8_t* block, std::size_t size);
