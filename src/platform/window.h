#pragma once
// Windows with a client area: image windows, popups and the MDI frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/object.h"
#include "platform/resources.h"

class TControl;
class TWindow;
struct TWindowImpl;

// Scrolls a window's client area in units of pixels; the ranges are the
// largest scroll positions (0 or less: no scrolling that way).
class TScroller {
 public:
  explicit TScroller(TWindow& window, int xUnit, int yUnit, long xRange, long yRange);

  void SetRange(long xRange, long yRange);
  void ScrollTo(long x, long y);
  long XPos() const;
  long YPos() const;
  long XRange = 0, YRange = 0;
  int XUnit = 1, YUnit = 1;
  // The paint origin follows the scroll position (off while minimized).
  bool AutoOrg = true;

 private:
  TWindow& window_;
};

struct TWindowAttr {
  int X = 0, Y = 0, W = 0, H = 0;  // outer frame; 0 = the platform's default
  bool VScroll = false, HScroll = false;
  bool Popup = false;  // a free-standing window owned by its parent
};

class TWindow : public TWindowsObject {
 public:
  TWindow(TWindowsObject* parent, std::string title);
  ~TWindow() override;

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  // Makes the window and the controls made on it so far.
  bool Create() override;
  // A popup closed from one of its own handlers (its OK button) goes when
  // that handler ends.
  void CloseWindow() override;
  void SetCaption(const std::string& caption) override;
  // The window's text as the platform shows it.
  std::string Caption() const;
  // Marks the caption as holding unsaved changes (an asterisk) or not.
  void SetModified(bool modified);
  bool IsModified() const;
  // The window's full name (a file's whole path), for a caption that shows
  // it short: a tooltip over the title bar, and the frame's status line
  // while the window is active.
  void SetLongName(const std::string& name);
  virtual std::string GetClassName() const { return "TWindow"; }

  // Draws the client area; the scroller's origin is already applied.
  virtual void Paint(TDC& dc) { (void)dc; }

  TRect GetClientRect() const;
  // Repaints the whole client area; `erase` also clears what GetDC drew.
  void Invalidate(bool erase = true);
  // A context that draws straight onto the window; what it draws stays until
  // the next Invalidate (repaint with erasing).
  std::unique_ptr<TDC> GetDC();
  bool IsIconic() const;
  void Show(bool visible = true);
  // Resizes the window's frame; a child inside the frame window is kept
  // within the workspace.
  void SetOuterSize(int width, int height);
  // The small picture a minimized window shows.
  void SetIcon(const TBitmap& picture);
  // Width of a vertical scroll bar, height of a horizontal one, and the
  // thickness of a sizing frame, in pixels.
  static int ScrollBarExtent();
  static int FrameThickness();
  // Height of an MDI child's title bar, in pixels.
  static int CaptionHeight();

  void SetCursor(TCursor cursor);
  void CaptureMouse(bool capture);
  // The picture pixel at the client area's top left: what mouse positions
  // (client coordinates) are offset by on a scrolled window.
  TPoint ScrollPosition() const;

  // The controls made on this window, in the order made; the window owns them.
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  // The first control with this id, or nullptr.
  TControl* ChildWithId(int id) const;
  // The windows whose parent is this window (popups), oldest first. They are
  // destroyed with it, before its own controls and widgets; their
  // destructors must not use their parent.
  const std::vector<TWindow*>& Popups() const { return popups_; }

  TWindowAttr Attr;
  std::unique_ptr<TScroller> Scroller;
  TWindowImpl* Impl() const { return impl_.get(); }

 private:
  friend class TControl;
  // An MDI child is at least as wide as its caption and title buttons need.
  void KeepCaptionVisible();

  std::unique_ptr<TWindowImpl> impl_;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::vector<TWindow*> popups_;
  bool modified_ = false;
  TWindow* owner_ = nullptr;  // the window whose popup this is
};

struct TMDIImpl;

// The frame: a menu bar, accelerators and an area holding the child windows.
class TMDIWindow : public TWindowsObject {
 public:
  TMDIWindow(std::string title, std::string menuResource);
  ~TMDIWindow() override;

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  bool Create() override;
  void SetCaption(const std::string& caption) override;
  std::string Caption() const;
  bool CanClose() override;

  // Menu items addressed by command id.
  void EnableMenuItem(unsigned id, bool enabled);
  bool IsMenuItemEnabled(unsigned id) const;
  bool HasMenuItem(unsigned id) const;
  // The ids of the menu items the program may grey: all but those marked
  // ALWAYS in the menu resource, in menu order.
  const std::vector<unsigned>& GreyableMenuItems() const;
  // The command id of the item with this text ("&Fill constant" or
  // "Fill constant", optionally "BM &Modify/Fill constant"); 0 when none.
  unsigned FindMenuCommand(const std::string& text) const;
  // Item texts of the menu bar, in order.
  std::vector<std::string> MenuBarTexts() const;
  // The item's text without its & marks ("Fill constant"); empty when none.
  std::string MenuText(unsigned id) const;
  // The status line at the bottom of the frame: shows `text` for `seconds` (0: until the next text).
  void ShowStatus(const std::string& text, int seconds = 10);
  std::string StatusText() const;
  // The active window's full name, at the status line's right end.
  void ShowActiveName(const std::string& name);
  std::string ActiveNameShown() const;

  // Called when a child window has been made inside the frame, and when one
  // has gone. A frame being destroyed is no longer its derived class, so the
  // application destroys the children before the frame.
  virtual void ChildAdded(TWindow& child) { (void)child; }
  // Files dropped on the frame from a file manager.
  virtual void FilesDropped(const std::vector<std::string>& paths) { (void)paths; }
  virtual void ChildRemoved(TWindow& child) { (void)child; }
  // A drop-down menu of the menu bar is about to open: the moment to grey
  // what depends on the state of the windows.
  virtual void MenuOpening() {}

  // The child windows, oldest first, and the active one.
  std::vector<TWindow*> Children() const;
  TWindow* ActiveChild() const;
  void Activate(TWindow* child);

  // The keyboard of MDI programs: Ctrl+F6 and Ctrl+Shift+F6 go to the next
  // and the previous child, Ctrl+F4 closes the active one (if it agrees).
  void NextChild();
  void PreviousChild();
  void CloseActiveChild();

  void TileChildren();
  void CascadeChildren();
  void ArrangeIcons();
  // Closes every child that agrees; answers whether all closed.
  bool CloseChildren();
  void CloseAllChildren();
  // Destroys every child without asking.
  void DestroyChildren();
  // Asks the platform to close the frame (after the current command ends).
  void CloseWindow() override;
  // Keys that send commands wherever the focus is in the frame.
  void InstallAccelerators(const std::vector<TAccelerator>& table);
  void Show(bool visible = true);

  int ChildMenuPos = 0;
  TMDIImpl* Impl() const { return impl_.get(); }

 private:
  // Lists the children at the end of the menu that holds "Tile".
  void ListChildrenInWindowMenu();

  std::string menuResource_;
  std::unique_ptr<TMDIImpl> impl_;
};
