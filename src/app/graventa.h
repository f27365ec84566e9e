#pragma once
// The application object and its frame window.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/application.h"

class TStatus;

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

  // The progress dialog the next open shows, if it shows one (a test sets
  // its own), and the picture size from which an open shows it.
  TStatus* OpenStatus = nullptr;
  std::uint64_t OpenProgressFrom;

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
