#pragma once
// Dialogs built from the templates in resources/: controls found by id, a
// default OK (id 1) that asks CanClose, a default Cancel (id 2).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/resources.h"
#include "resources/dialog_ids.h"

class TWindow;
struct TDialogImpl;

class TDialog : public TWindowsObject {
 public:
  TDialog(TWindowsObject* parent, std::string resourceName);
  ~TDialog() override;

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  bool Create() override;
  void SetCaption(const std::string& caption) override;
  std::string Caption() const;

  // OK (id 1): closes with IDOK when CanClose agrees. Cancel (id 2): closes with IDCANCEL.
  virtual void Ok();
  virtual void Cancel();
  // Ends a modal run (or closes a modeless dialog) with this result.
  void CloseDialog(int result);
  bool IsOpen() const { return open_; }
  int Result() const { return result_; }
  void CloseWindow() override { CloseDialog(IDCANCEL); }

  // Controls by id.
  bool HasItem(int id) const;
  void SetItemText(int id, const std::string& text);
  // At most maxChars characters of the control's text.
  std::string GetItemText(int id, int maxChars = 1 << 30) const;
  void CheckButton(int id, bool checked);
  bool IsChecked(int id) const;
  // Presses a button, as a click on it does.
  void PressButton(int id);
  // List boxes: entries in the order added, and the selected one (-1: none).
  void AddListItem(int id, const std::string& text);
  std::vector<std::string> ListItems(int id) const;
  int ListSelection(int id) const;
  // Selects an entry, as a click on it does (-1 or out of range: none).
  void SelectListItem(int id, int index);
  // Gives the first edit box the focus with its text selected.
  void FocusFirstEdit();
  // The selected part of an edit box's text.
  std::string SelectedText(int id) const;
  // Types the characters into the control as keys, as a person would ("\n"
  // is Enter).
  void KeyIn(int id, const std::string& keys);
  // An edit box the user may read and select in, but not change; Enter in it
  // presses the default button.
  void SetReadOnly(int id);
  // Limits what an edit box accepts.
  void LimitText(int id, int maxChars);

  const TDialogTemplate& Template() const { return template_; }
  const std::string& ResourceName() const { return resourceName_; }
  TDialogImpl* Impl() const { return impl_.get(); }
  // Moves the dialog (screen pixels) and answers its frame rectangle.
  void MoveTo(int x, int y);
  TRect WindowRect() const;
  void Show();

 private:
  std::string resourceName_;
  TDialogTemplate template_;
  std::unique_ptr<TDialogImpl> impl_;
  bool open_ = false;
  int result_ = 0;
};

// The one-line input dialog: a caption, a prompt (control 100) and an edit
// box (101) whose text goes to Buffer when OK is accepted.
class TInputDialog : public TDialog {
 public:
  TInputDialog(TWindowsObject* parent, std::string caption, std::string prompt,
               std::string& buffer, int bufferSize);
  void SetupWindow() override;
  bool CanClose() override;

  std::string Prompt;
  std::string& Buffer;
  int BufferSize;
};

// The file dialogs: "File Open" (32512) and "File Save As" (32513).
struct TFileDialogRequest {
  bool Save = false;
  std::string Filter;  // the initial path or pattern, e.g. "*.bmp"
  // Further filters offered after it, e.g. "Images (*.bmp *.gif)".
  std::vector<std::string> MoreFilters;
};
