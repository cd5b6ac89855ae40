// contact-sheet FOLDER: every picture of FOLDER in a grid, on the vitrine runtime.
// Escape ends it.
#include "contactSheet.h"

#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: contact-sheet FOLDER\n");
    return 2;
  }
  ofAppGlutWindow window;
  ofSetupOpenGL(&window, 1024, 768, OF_MODE_WINDOWED);
  ofRunApp(new contactSheet(argv[1]));
  return 0;
}
