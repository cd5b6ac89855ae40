// A long run of the viewer: the real program's window, runtime and testApp, with a press
// and release inside the active region every few frames through GLUT's mouse callback.
// Prints the resident memory every so many frames and ends after the last frame.
// Start it where the viewer starts (../../../data/ holds the pictures); scripts/soak does.

#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofEvents.h"
#include "testApp.h"

#include <GL/freeglut.h>
#include <Poco/Delegate.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

static long residentKiB() {
  long pages = 0, resident = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class SoakDriver {
public:
  SoakDriver(int frames, int framesPerClick, int framesPerSample)
      : frames_(frames), framesPerClick_(framesPerClick), framesPerSample_(framesPerSample) {}

  void onDraw(const void*, ofEventArgs&) {
    drawn_++;
    if (drawn_ % framesPerClick_ == 0) {
      ofAppGlutWindow::mouse_cb(GLUT_LEFT_BUTTON, GLUT_DOWN, 600, 400);
      ofAppGlutWindow::mouse_cb(GLUT_LEFT_BUTTON, GLUT_UP, 600, 400);
      clicks_++;
    }
    if (drawn_ % framesPerSample_ == 0) printf("frame %d clicks %d resident_kib %ld\n", drawn_, clicks_, residentKiB());
    if (drawn_ == frames_) {
      fflush(stdout);
      exit(0);
    }
  }

private:
  int frames_, framesPerClick_, framesPerSample_;
  int drawn_ = 0, clicks_ = 0;
};

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 10000;
  ofAppGlutWindow window;
  ofSetupOpenGL(&window, 1024, 768, OF_MODE_WINDOWED);
  static SoakDriver driver(frames, 3, 500);
  ofEvents.draw += Poco::delegate(&driver, &SoakDriver::onDraw);
  ofRunApp(new testApp);
  return 0;
}
