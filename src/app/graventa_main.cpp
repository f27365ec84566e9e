// The program: the frame window with its menu, until the user closes it.
// Files named on the command line open at start, each in its own window.
#include <string>

#include "app/graventa.h"

int main(int argc, char** argv) {
  TMDIFileApp MDIFileApp("MDIFileApp");
  MDIFileApp.Start();
  if (MDIFileApp.Status != 0) return MDIFileApp.Status;
  auto& frame = static_cast<TMDIFileWindow&>(*MDIFileApp.MainWindow);
  for (int i = 1; i < argc; ++i) frame.OpenPath(argv[i]);
  return MDIFileApp.Run();
}
