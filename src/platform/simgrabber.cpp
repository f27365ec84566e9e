/*
 * Emulates the grabber board at port level: Out latches data and address bytes or runs a command,
 * and In reads back what that left behind. A register write needs its data byte at 0x241 before
 * the command at 0x240, and a register read takes its result from 0x241 after the command.
 * Commands run at once inside Out, so a grabbed frame is complete before the status bit toggles.
 */
#include "platform/simgrabber.h"

#include <algorithm>
#include <cmath>

namespace {
enum : std::uint16_t { kCommand = 0x240, kData = 0x241, kAddrLo = 0x242, kAddrHi = 0x243, kVideo = 0x244,
                       kControlStatus = 0x246 };
constexpr std::uint8_t kToggle = 0x40, kGrabBit = 0x40, kReadyBit = 0x40, kResetBit = 0x80;
}  // namespace

TSimulatedGrabber::TSimulatedGrabber() { Reset(); }

TSimulatedGrabber& SimulatedGrabber() {
  static TSimulatedGrabber board;
  return board;
}

void TSimulatedGrabber::Reset() {
  registers_.fill(0);
  address_ = 0;
  frameReady_ = false;
  if (source_) source_->Restart();
}

std::uint8_t TSimulatedGrabber::In(std::uint16_t port) {
  switch (port) {
    case kData: return dataOut_;
    // The 16-bit address wraps from 0xFFFF to 0, so the index stays within the 64 KB.
    case kVideo: return video_[address_++];
    case kControlStatus: return status_;
    default: return 0xFF;  // nothing answers there
  }
}

void TSimulatedGrabber::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kCommand:
      if (answering_) Execute(value);
      break;
    case kData: dataIn_ = value; break;
    case kAddrLo: address_ = static_cast<std::uint16_t>((address_ & 0xFF00) | value); break;
    case kAddrHi: address_ = static_cast<std::uint16_t>((address_ & 0x00FF) | (value << 8)); break;
    case kControlStatus:
      // Compared with the previous control byte before that is replaced, so holding bit 7 high
      // resets just once.
      if ((value & kResetBit) && !(control_ & kResetBit)) Reset();
      control_ = value;
      break;
    default: break;
  }
}

// Data 0x40 followed by command 0x80 selects register 0 for writing, stores 0x40 there and grabs a
// frame.
void TSimulatedGrabber::Execute(std::uint8_t command) {
  const int reg = command & 0x7F;
  if (reg < kRegisters) {
    if (command & 0x80) {
      registers_[reg] = dataIn_;
      if (reg == 0) {
        if (dataIn_ & kGrabBit) Grab();
        else frameReady_ = false;
      }
    } else {
      dataOut_ = registers_[reg];
      if (reg == 1) dataOut_ = static_cast<std::uint8_t>((dataOut_ & ~kReadyBit) | (frameReady_ ? kReadyBit : 0));
    }
  }
  // Toggled for register numbers 48 to 127 too, so a caller waiting for the toggle goes on.
  status_ ^= kToggle;
}

void TSimulatedGrabber::Grab() {
  ++frames_;
  const TVideoSource::Picture picture(video_.data(), TVideoSource::kColumns * kLines);
  if (source_) source_->Fill(frames_, picture);
  else FillTestPicture(frames_, picture);
  // The memory's last line holds no picture: blanking.
  std::fill(video_.begin() + kLines * 256, video_.end(), 0);
  frameReady_ = true;
}

void TSimulatedGrabber::FillTestPicture(std::uint32_t frame, TVideoSource::Picture picture) {
  for (int line = 0; line < kLines; ++line)
    for (int column = 0; column < TVideoSource::kColumns; ++column)
      picture[line * TVideoSource::kColumns + column] = TestPicture(frame, column, line);
}

std::uint8_t TSimulatedGrabber::TestPicture(std::uint32_t frame, int column, int line) {
  const double angle = frame / 12.0;
  const double cx = 128 + 80 * std::cos(angle), cy = 127 + 80 * std::sin(angle);
  const double dx = column - cx, dy = line - cy;
  if (dx * dx + dy * dy <= 24 * 24) return 255;
  // Halving 0..255 and adding 32 gives 32..159, which keeps the ramp darker than the disc's 255.
  return static_cast<std::uint8_t>(((column + line + 2 * frame) & 0xFF) / 2 + 32);
}
