#pragma once
// A running application with a scripted user, for command-level tests.
#include <gtest/gtest.h>

#include <memory>

#include "app/bmputils.h"
#include "resources/commands.h"
#include "app/graventa.h"
#include "process/bmprocess.h"

// Sets every element (c, r) of the window's matrix to value(c, r).
template <typename F>
void SetPixels(TBMProcess* w, F value) {
  MatrixLock lock(w->BitmapArray);
  for (std::int32_t r = 0; r < w->BitmapArray.MaxRows; ++r)
    for (std::int32_t c = 0; c < w->BitmapArray.MaxCols; ++c)
      w->BitmapArray.Put(c, r, static_cast<std::uint8_t>(value(c, r)));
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

  TScriptedSteps user;
  std::unique_ptr<TMDIFileApp> app;
};
