#pragma once
// The application object and its frame window.
#include <string>
#include <vector>

#include "platform/application.h"

class TMDIFileWindow : public TMDIWindow {
 public:
  TMDIFileWindow(const std::string& title, const std::string& menu);

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  void SetupWindow() override;
  // Every child of the frame is an image window: they keep the image count.
  void ChildAdded(TWindow& child) override;
  void ChildRemoved(TWindow& child) override;
  void NewFile();
  void OpenFile();
  void About();
  void Exit();

  // Captions of the image windows, for the selection dialog.
  std::vector<std::string> InLines;
  std::int16_t ChildCount = -1;
  std::int16_t ChildNumSel = 0;
};

class TMDIFileApp : public TApplication {
 public:
  explicit TMDIFileApp(const std::string& name) : TApplication(name) {}
  void InitMainWindow() override;
  void InitInstance() override;
};
