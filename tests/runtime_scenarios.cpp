// Small programs on the runtime, one per scenario named on the command line, for the
// tests that need a whole process: the log on standard output, the start and exit
// order, Escape, game mode and real X input. Each reports what happened as lines on
// standard output.

#include "call_recorder.h"
#include "freeimage_spy.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofEvents.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofUtils.h"
#include "process_tree.h"

#include <GL/freeglut.h>
#include <Poco/Delegate.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Writes one report line at once, so a test watching the running process sees it.
static void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
  fflush(stdout);
}

static void sayLine(const std::string& line) {
  say("%s", line.c_str());
}

// The window every scenario opens; GLUT allows one per process.
static ofAppGlutWindow* theWindow = nullptr;

// Reports every application call and channel notification, and ends the process after
// a number of frames when asked.
class ReportingApp : public CallRecorder {
public:
  ReportingApp() : CallRecorder(sayLine) {}
  int framesBeforeExit = 0;    // 0: run until something else ends the process
  int framesBeforeEscape = 0;  // 0: no Escape of our own

  void setup() override {
    say("app setup mouse %d %d elapsed_ms %d random %d", mouseX, mouseY, ofGetElapsedTimeMillis(), rand());
  }
  void update() override {
    CallRecorder::update();
    if (framesBeforeEscape > 0 && theWindow->getFrameNum() == framesBeforeEscape) {
      framesBeforeEscape = 0;
      ofAppGlutWindow::keyboard_cb(27, 0, 0);
    }
  }
  void draw() override {
    CallRecorder::draw();
    if (++frames == framesBeforeExit) ::exit(0);
  }
  void exit() override {
    CallRecorder::exit();
    ofLog(OF_LOG_WARNING, "app exit log line");
  }
  ~ReportingApp() override { say("app destroyed"); }

  ofImage picture;  // starts the decoder, so its shutdown at exit can be seen

private:
  int frames = 0;
};

static void openWindow(int mode = OF_MODE_WINDOWED) {
  static ofAppGlutWindow window;
  theWindow = &window;
  ofSetupOpenGL(&window, 1024, 768, mode);
}

// The log: prefixes, the threshold, levels without a prefix, a format with its own newline.
static int logScenario(const char* threshold) {
  if (threshold != nullptr) ofSetLogLevel(atoi(threshold));
  ofLog(OF_LOG_VERBOSE, "GLUT OF app is being terminated!");
  ofLog(OF_LOG_NOTICE, "notice %d", 1);
  ofLog(OF_LOG_WARNING, "ofImage - getTextureReference - texture is not allocated");
  ofLog(OF_LOG_ERROR, "error %s", "two");
  ofLog(OF_LOG_FATAL_ERROR, "fatal %.1f", 3.5);
  ofLog(7, "level seven");
  ofLog(-1, "level minus one");
  ofLog(OF_LOG_ERROR, "ends in its own newline\n");
  return 0;
}

// The whole start and exit: ofRunApp's order, the setup and update pairs, frames, and the exit sequence.
static int runOrderScenario() {
  openWindow();
  ReportingApp* app = new ReportingApp;
  app->mouseX = 7;
  app->mouseY = 9;
  app->framesBeforeExit = 2;
  // Elapsed time counts from ofRunApp, not from the start of the process.
  usleep(1200 * 1000);
  ofRunApp(app);
  return 3;  // not reached: the window's loop never returns
}

// No application at all: the loop runs and the channels are still notified.
static int nullAppScenario() {
  openWindow();
  static CallRecorder channels(sayLine);
  static int draws = 0;
  struct ExitAfterThreeDraws {
    void onDraw(const void*, ofEventArgs&) {
      if (++draws == 3) exit(0);
    }
  };
  static ExitAfterThreeDraws exiter;
  ofEvents.draw += Poco::delegate(&exiter, &ExitAfterThreeDraws::onDraw);
  ofRunApp(nullptr);
  return 3;
}

// Escape from the key callback, as GLUT delivers it once frames are running.
static int escapeScenario() {
  openWindow();
  ReportingApp* app = new ReportingApp;
  app->reportUpdates = false;
  app->framesBeforeEscape = 2;
  ofRunApp(app);
  return 3;
}

// A game-mode start whose format the display cannot give, then every fullscreen request.
static int gameModeScenario() {
  // GLUT ends the process with its own error if it cannot enter the mode at all.
  openWindow(OF_MODE_GAME);
  say("game mode entered");
  theWindow->toggleFullscreen();
  theWindow->setFullscreen(false);
  theWindow->setFullscreen(true);
  say("mode %d", theWindow->getWindowMode());
  return 0;
}

// Real input: every call and notification is reported while xdotool drives the window.
// The background is a colour of its own so the test can see the window is up.
static int inputScenario() {
  openWindow();
  ofBackground(10, 200, 30);
  ReportingApp* app = new ReportingApp;
  app->reportUpdates = false;
  ofRunApp(app);
  return 3;
}

// A program that draws its frames and an image it never loads, then says how many
// children it has: a decoding child is for loading a picture, and none was asked for.
static int noPicturesScenario() {
  openWindow();
  struct NeverLoads : ofBaseApp {
    ofImage never;
    int frames = 0;
    void draw() override {
      never.draw(0, 0);
      if (++frames < 5) return;
      say("children %zu", childrenOf(getpid()).size());
      ::exit(0);
    }
  };
  ofRunApp(new NeverLoads);
  return 3;
}

// Opens the window and says how many blocks the process holds in mappings of their own,
// apart from the heap: the window's buffers and the OpenGL driver's are among them unless
// the heap was made ready for them first.
static int windowMemoryScenario() {
  openWindow();
  say("blocks mapped apart from the heap %zu", mallinfo2().hblks);
  return 0;
}

// Decodes one picture confined, as a load against textures of `side` pixels would (0: no
// texture), and says the most the decoding child held resident, as the kernel counted it.
// A process of its own, so that nothing a test process held before is counted with it.
static int decodePeakScenario(const char* path, int side, bool powerOfTwo) {
  ofImage startsTheDecoder;
  ofTextureLimit textures;
  textures.largestSide = side;
  textures.rectangle = !powerOfTwo;
  const ofTextureLimit* limit = side > 0 ? &textures : nullptr;
  const size_t foreseen = ofCheckPicture(path, limit).loadPeakBytes;
  ofPixels pixels;
  if (!ofLoadPicturePixels(path, pixels, limit)) return 1;
  rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  say("decoded %dx%d, child peak %ld KiB, foreseen %zu KiB", pixels.width, pixels.height, children.ru_maxrss,
      foreseen / 1024);
  ofFreePixels(pixels);
  return 0;
}

int main(int argc, char** argv) {
  // The decoder's start and shutdown are reported as they happen.
  freeImageCalls().report = [](const char* what) { say("%s", what); };
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "log") return logScenario(argc > 2 ? argv[2] : nullptr);
  if (scenario == "run-order") return runOrderScenario();
  if (scenario == "null-app") return nullAppScenario();
  if (scenario == "escape") return escapeScenario();
  if (scenario == "game-mode") return gameModeScenario();
  if (scenario == "input") return inputScenario();
  if (scenario == "no-pictures") return noPicturesScenario();
  if (scenario == "window-memory") return windowMemoryScenario();
  if (scenario == "decode-peak" && (argc == 4 || argc == 5))
    return decodePeakScenario(argv[2], atoi(argv[3]), argc == 5 && std::string(argv[4]) == "power-of-two");
  fprintf(stderr, "unknown scenario '%s'\n", scenario.c_str());
  return 2;
}
