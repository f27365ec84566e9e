#pragma once
// Controls made in code on a window's client area (not from a dialog
// template), placed in pixels: static texts, push buttons, radio buttons in
// groups, group boxes and scroll bars.
//
// A control belongs to its parent window from the moment it is constructed
// (the window deletes it) and appears on the window's client area when the
// window is created, so a window makes its controls in its constructor:
//
//   Group1 = new TGroupBox(this, ID_GROUP1, "Mouse", 0, 0, 150, 135);
//   Rad1 = new TRadioButton(this, ID_RAD1, "Zoom", 10, 20, 85, 24, Group1);
//
// What a person does to a control reaches the parent's dispatch table as a
// WM_COMMAND whose WParam is the control's id, like a menu command, and X a
// value of the control (see each class); the parent binds it with
// Command(id, &Class::Method). The notification goes to the parent only; it
// does not travel further up. Click, Act and DragThumb drive a control the
// way a person's click or drag does, through the same path.
#include <memory>
#include <string>

#include "platform/windefs.h"

class TWindow;
struct TControlImpl;

class TControl {
 public:
  TControl(TWindow* parent, int id, std::string text, int x, int y, int w, int h);
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  int Id() const { return id_; }
  TWindow* Parent() const { return parent_; }
  std::string GetText() const { return text_; }
  void SetText(const std::string& text);
  // Where the control lies on the parent's client area, in pixels.
  TRect Bounds() const;
  // Whether a person can see it: made and its window shown.
  bool IsShown() const;

  // Makes the platform control; the parent's Create calls this.
  void Create();
  TControlImpl* Impl() const { return impl_.get(); }

 protected:
  // Sends WM_COMMAND with this id (and X = value) to the parent's table.
  void Notify(int id, int value);
  // Makes the control's own platform widget.
  virtual void Build() = 0;

 private:
  TWindow* parent_;
  int id_;
  std::string text_;
  TRect place_;
  std::unique_ptr<TControlImpl> impl_;
};

// A text; its parent hears nothing from it.
class TStatic : public TControl {
 public:
  TStatic(TWindow* parent, int id, std::string text, int x, int y, int w, int h);

 protected:
  void Build() override;
};

// A push button: a click notifies the parent with its id (X = 0).
class TButton : public TControl {
 public:
  TButton(TWindow* parent, int id, std::string text, int x, int y, int w, int h, bool isDefault);
  void Click();
  const bool IsDefault;

 protected:
  void Build() override;
};

// A frame with a title around a group of radio buttons. A click on one of its
// buttons notifies the parent with the group's id (X = the clicked button's
// id) while NotifyParent is set.
class TGroupBox : public TControl {
 public:
  TGroupBox(TWindow* parent, int id, std::string text, int x, int y, int w, int h);
  virtual void SelectionChanged(int controlId);
  bool NotifyParent = true;

 protected:
  void Build() override;
};

// A radio button of a group: checking one unchecks the others of its group
// (the radio buttons of the parent without a group box form one group). A
// click checks it and notifies through its group box, or, without one, the
// parent with its own id.
class TRadioButton : public TControl {
 public:
  TRadioButton(TWindow* parent, int id, std::string text, int x, int y, int w, int h, TGroupBox* group);
  void Check(bool checked = true);
  void Uncheck() { Check(false); }
  bool GetCheck() const { return checked_; }
  TGroupBox* Group() const { return group_; }
  void Click();

 protected:
  void Build() override;

 private:
  void Clicked();
  TGroupBox* group_;
  bool checked_ = false;
};

// A scroll bar over a range of positions; an arrow click moves it by 1, a
// click on the track by 10, a drag of the thumb to where it is dropped. Each
// change a person makes notifies the parent with the id and X = the new
// position; SetRange and SetPosition do not notify.
enum class TScrollAction { LineUp, LineDown, PageUp, PageDown };

class TScrollBar : public TControl {
 public:
  TScrollBar(TWindow* parent, int id, int x, int y, int w, int h, bool isHScrollBar);
  void SetRange(int low, int high);
  int RangeLow() const { return low_; }
  int RangeHigh() const { return high_; }
  // Limited to the range.
  void SetPosition(int position);
  int GetPosition() const { return position_; }
  // A click on an arrow (line) or on the track (page), as a person's.
  void Act(TScrollAction action);
  // The thumb dragged to this position and dropped.
  void DragThumb(int position);
  const bool IsHorizontal;

 protected:
  void Build() override;

 private:
  void Moved(int position);
  int low_ = 0, high_ = 100, position_ = 0;
};
