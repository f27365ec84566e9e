#pragma once
// One headless application holding one image window with a blank
// side x side image, for the benchmarks that drive the whole program.
#include <cstdint>
#include <cstdlib>

#include "app/graventa.h"
#include "process/bmprocess.h"

struct HeadlessImage {
  TScriptedSteps user;
  TMDIFileApp* app = nullptr;
  TBMProcess* window = nullptr;
};

// Made once and kept for the whole run.
inline HeadlessImage& StartHeadlessImage(std::uint16_t side) {
  static HeadlessImage* made = [side] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto* h = new HeadlessImage;
    h->app = new TMDIFileApp("MDIFileApp");
    h->app->SetScriptedUser(&h->user);
    h->app->Start();
    h->window = static_cast<TBMProcess*>(
        Application->MakeWindow(new TBMProcess(h->app->MainWindow, "bench blank", 64, 64)));
    h->window->SetPicture(TPicture::Blank(side, side));
    return h;
  }();
  return *made;
}
