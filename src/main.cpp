#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "testApp.h"

int main() {
  ofAppGlutWindow window;
  ofSetupOpenGL(&window, 1024, 768, OF_MODE_WINDOWED);
  // The images are made after the OpenGL window exists; the runner owns the viewer from here.
  ofRunApp(new testApp);
  return 0;
}
