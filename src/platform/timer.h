#pragma once
// A tick from the event loop: what a live display (an animation) runs on, so
// that the program keeps answering while it runs.
#include <functional>
#include <memory>

class QTimer;

class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  // Calls `tick` every `intervalMs` milliseconds from the event loop until Stop.
  void Start(int intervalMs, std::function<void()> tick);
  void Stop();
  bool Active() const;
  // The screen's refresh interval in milliseconds (at least 1).
  static int RefreshInterval();

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void()> tick_;
};
