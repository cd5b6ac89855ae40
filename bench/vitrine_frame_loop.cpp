// The viewer's own frame loop, unthrottled, with its three pictures: the real runtime and
// testApp, counting frames from the first. Prints frames per second after the given
// seconds. Start it where the viewer starts. With "fullscreen" it starts in fullscreen mode.
//   vitrine_frame_loop seconds [fullscreen]

#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofEvents.h"
#include "testApp.h"

#include <Poco/Delegate.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

class FrameCounter {
public:
  explicit FrameCounter(double seconds) : seconds_(seconds) {}
  void onDraw(const void*, ofEventArgs&) {
    if (frames_++ == 0) start_ = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (elapsed >= seconds_) {
      printf("%.1f\n", (frames_ - 1) / elapsed);
      exit(0);
    }
  }

private:
  double seconds_;
  int frames_ = 0;
  std::chrono::steady_clock::time_point start_;
};

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  ofAppGlutWindow window;
  ofSetupOpenGL(&window, 1024, 768, argc == 3 ? OF_MODE_FULLSCREEN : OF_MODE_WINDOWED);
  static FrameCounter counter(atof(argv[1]));
  ofEvents.draw += Poco::delegate(&counter, &FrameCounter::onDraw);
  ofRunApp(new testApp);
  return 0;
}
