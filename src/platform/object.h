#pragma once
// The base of every window and dialog: a title, a parent, and a
// message-dispatch table chained to the base class's table.
//
// A class declares its table once:
//
//   const TResponseTable& TBMProcess::Responses() {
//     static const TResponseTable table{&TBitScrollWindow::Responses(), {
//         Command(CM_FILLCONST, &TBMProcess::MatrixFill),
//         ...}};
//     return table;
//   }
//
// and answers it from GetResponseTable(). A command travels from the focused
// window up through its parents to the frame; the first table that has an
// entry for it handles it, and a command nobody handles is ignored.
#include <functional>
#include <string>
#include <vector>

#include "platform/windefs.h"

class TWindowsObject;

struct TResponseEntry {
  unsigned Message;  // WM_COMMAND or another message
  unsigned Id;       // command id for WM_COMMAND, 0 otherwise
  std::function<void(TWindowsObject&, TMessage&)> Handler;
};

struct TResponseTable {
  const TResponseTable* Base;
  std::vector<TResponseEntry> Entries;

  const TResponseEntry* Find(unsigned message, unsigned id) const;
};

// Binds a menu command to a method without arguments.
template <class T>
TResponseEntry Command(unsigned id, void (T::*handler)()) {
  return {WM_COMMAND, id, [handler](TWindowsObject& o, TMessage&) { (static_cast<T&>(o).*handler)(); }};
}
// Binds a menu command to a method taking one argument given here: one method
// serving every row of a table of alike commands.
template <class T, class Argument>
TResponseEntry Command(unsigned id, void (T::*handler)(const Argument&), const Argument& argument) {
  return {WM_COMMAND, id, [handler, &argument](TWindowsObject& o, TMessage&) { (static_cast<T&>(o).*handler)(argument); }};
}
// Binds a window message to a method taking the message.
template <class T>
TResponseEntry Message(unsigned message, void (T::*handler)(TMessage&)) {
  return {message, 0, [handler](TWindowsObject& o, TMessage& m) { (static_cast<T&>(o).*handler)(m); }};
}

class TWindowsObject {
 public:
  TWindowsObject(TWindowsObject* parent, std::string title);
  virtual ~TWindowsObject();
  TWindowsObject(const TWindowsObject&) = delete;
  TWindowsObject& operator=(const TWindowsObject&) = delete;

  static const TResponseTable& Responses();
  virtual const TResponseTable& GetResponseTable() const { return Responses(); }

  // Hands the message to the first handler in this object's table chain;
  // answers whether one took it. The handler may have closed the object:
  // the caller must not use it afterwards.
  bool Dispatch(TMessage& msg);
  // Sends a command to this object, then its parents, up to the frame.
  bool RouteCommand(unsigned id);

  // Creates the platform window; answers false when that fails.
  virtual bool Create() = 0;
  // Called once after Create: the window's own set-up.
  virtual void SetupWindow() {}
  // Asked before the window closes; false keeps it open.
  virtual bool CanClose() { return true; }
  // Closes the window if CanClose agrees; the object is deleted.
  virtual void CloseWindow();

  TWindowsObject* Parent() const { return parent_; }
  const std::string& Title() const { return title_; }
  virtual void SetCaption(const std::string& caption);

  // True while one of this window's commands runs (it may let events through
  // a progress dialog); such a window takes no other command and cannot close.
  bool IsBusy() const { return busy_ > 0; }

 protected:
  // Deletes the object as soon as the message it is handling ends: a window
  // cannot go while one of its own handlers runs.
  void DeleteWhenIdle() { deleteWhenIdle_ = true; }

  TWindowsObject* parent_;
  std::string title_;

 private:
  int busy_ = 0;
  unsigned runningCommand_ = 0;  // the command whose handler runs, 0 for none
  bool deleteWhenIdle_ = false;
};
