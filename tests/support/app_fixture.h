#pragma once
// A running application with a scripted user, for command-level tests.
#include <gtest/gtest.h>

#include <memory>

#include "app/menu_greying.h"
#include "resources/commands.h"
#include "app/graventa.h"
#include "platform/globalmem.h"
#include "process/bmprocess.h"

// Sets every element (c, r) of the window's matrix to value(c, r).
template <typename F>
void SetPixels(TBMProcess* w, F value) {
  w->ChangePicture([&](TPicture& picture) {
    LargeByteMatrix& m = picture.Pixels;
    MatrixLock lock(m);
    for (std::int32_t r = 0; r < m.MaxRows; ++r)
      for (std::int32_t c = 0; c < m.MaxCols; ++c) m.Put(c, r, static_cast<std::uint8_t>(value(c, r)));
    return true;
  });
}

// Changes a copy of the window's picture as `change` says and gives it to
// the window, which shows it.
template <typename F>
void EditPicture(TBMProcess* w, F change) {
  TPicture picture = w->Picture();
  change(picture);
  w->SetPicture(std::move(picture));
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<TMDIFileApp>("MDIFileApp");
    app->SetScriptedUser(&user);
    app->Start();
    ASSERT_EQ(app->Status, 0);
  }
  void TearDown() override {
    app.reset();
    EXPECT_EQ(ImageCount, 0);
  }

  TMDIFileWindow& Frame() { return static_cast<TMDIFileWindow&>(*app->MainWindow); }
  TBMProcess* Active() { return static_cast<TBMProcess*>(Frame().ActiveChild()); }
  std::vector<TWindow*> Windows() { return Frame().Children(); }

  // Runs File > New, answering the size dialog.
  TBMProcess* NewImage(int cols, int rows) {
    user.Type({{ID_COLS, std::to_string(cols)}, {ID_ROWS, std::to_string(rows)}});
    app->SendCommand(CM_MDIFILENEW);
    return static_cast<TBMProcess*>(Windows().back());
  }

  // A window whose image memory could not give: it holds no pixels.
  TBMProcess* NewImageWithoutPixels() {
    const std::uint64_t saved = GlobalMaxBlock();
    SetGlobalMaxBlock(1 << 20);
    TBMProcess* w = NewImage(4096, 4096);
    SetGlobalMaxBlock(saved);
    return w;
  }

  // The texts of the message boxes shown so far, a line each.
  std::string MessagesShown() const {
    std::string told;
    for (const TMessageBoxRecord& box : app->MessageBoxes) told += box.Text + "\n";
    return told;
  }

  TScriptedSteps user;
  std::unique_ptr<TMDIFileApp> app;
};
