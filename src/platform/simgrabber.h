#pragma once
// A frame-grabber board behind the ports 0x240..0x246, in software: what the
// program grabs from on a machine without the card (every machine today).
//
// It keeps 48 byte registers run through the command port 0x240 (register
// number to read, number + 0x80 to write) and the data port 0x241; bit 6 of
// the status port 0x246 toggles each time it has carried out a command. A
// write of register 0 with its grab bit (6) set grabs a frame of a moving
// test picture into the 64 KB video memory and sets the frame-grabbed bit (6)
// of register 1; a write with the grab bit clear clears it. What a grab
// digitises comes from the board's video source: a camera (src/camera) when
// the program installed one, else the test picture. The video memory
// is read at port 0x244 from the address set at 0x242 (low) and 0x243
// (high), which advances with each read. A rising edge of bit 7 written to
// the control port 0x246 resets the board.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/ports.h"

// What the board's video input sees: one picture of 255 lines of 256 grey
// bytes, top line first, for each grab.
class TVideoSource {
 public:
  static constexpr int kColumns = 256, kLines = 255;
  using Picture = std::span<std::uint8_t, kColumns * kLines>;

  virtual ~TVideoSource() = default;
  // Fills the picture of grab number `frame` (1 for the first grab since
  // the board was made). Must not wait without a time limit.
  virtual void Fill(std::uint32_t frame, Picture picture) = 0;
  // The board was reset: a new run of grabs begins.
  virtual void Restart() {}
};

class TSimulatedGrabber : public TPortIO {
 public:
  static constexpr int kRegisters = 48;
  static constexpr int kVideoBytes = 0x10000;
  static constexpr int kLines = TVideoSource::kLines;  // picture lines in a frame, 256 bytes each

  TSimulatedGrabber();
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // A board that carries out nothing: the status never toggles and no frame
  // is ever grabbed (a missing or broken card).
  void SetAnswering(bool answering) { answering_ = answering; }
  // Grabs from `source` from now on; nullptr goes back to the test picture.
  void SetSource(std::unique_ptr<TVideoSource> source) { source_ = std::move(source); }
  TVideoSource* Source() const { return source_.get(); }
  const std::array<std::uint8_t, kRegisters>& Registers() const { return registers_; }
  const std::uint8_t* VideoMemory() const { return video_.data(); }
  // Frames grabbed since the board was made.
  std::uint32_t Frames() const { return frames_; }
  // The test picture's byte at (column, line) of frame number `frame`: a
  // diagonal ramp sliding by two levels a frame and a bright disc circling
  // the middle, so that a live display visibly moves.
  static std::uint8_t TestPicture(std::uint32_t frame, int column, int line);
  static void FillTestPicture(std::uint32_t frame, TVideoSource::Picture picture);

 private:
  void Reset();
  void Execute(std::uint8_t command);
  void Grab();

  std::array<std::uint8_t, kRegisters> registers_{};
  std::array<std::uint8_t, kVideoBytes> video_{};
  std::uint8_t dataIn_ = 0, dataOut_ = 0, control_ = 0, status_ = 0;
  std::uint16_t address_ = 0;
  bool frameReady_ = false;
  bool answering_ = true;
  std::uint32_t frames_ = 0;
  std::unique_ptr<TVideoSource> source_;
};

// The board the program's ports lead to unless others are installed.
TSimulatedGrabber& SimulatedGrabber();
