// The program: the frame window with its menu, until the user closes it.
#include "app/graventa.h"

int main() {
  TMDIFileApp MDIFileApp("MDIFileApp");
  MDIFileApp.Start();
  return MDIFileApp.Run();
}
