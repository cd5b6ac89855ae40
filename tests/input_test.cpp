// Input dispatch: each GLUT input callback reaches the application and then its channel.

#include "call_recorder.h"
#include "gl_test.h"
#include "ofAppRunner.h"

#include <GL/freeglut.h>

#include <functional>
#include <string>
#include <vector>

using Calls = std::vector<std::string>;

// Keeps the lines of a CallRecorder in a list, without the frame loop's updates and draws.
struct Recorder : CallRecorder {
  // The lambda holds this and appends to calls, which is constructed after the base class, so it
  // may run only once the base constructor has finished.
  Recorder() : CallRecorder([this](const std::string& line) { calls.push_back(line); }) {
    reportUpdates = reportDraws = false;
  }
  Calls calls;
};

// The tests call the static callbacks of ofAppGlutWindow directly with chosen arguments, so no
// real key or mouse is needed. What arrives is read back from app.calls, where application calls
// and channel notifications share one list and their relative order can be compared.
class Input : public GlTest {
protected:
  void SetUp() override {
    GlTest::SetUp();
    ofAppGlutWindow::startApp(&app);
    app.calls.clear();  // its setup and the setup channel
  }
  // app is a member of the fixture and is destroyed after this runs, so the window has to let go
  // of its pointer here.
  void TearDown() override { ofAppGlutWindow::startApp(nullptr); }
  // Mouse input counts only once a frame has been shown.
  void showFirstFrame() { ofAppGlutWindow::display(); }

  Recorder app;
};

// One row of the dispatch table. The expected lines must match in number and order, and an empty
// list means that the event must reach neither the application nor the channel.
struct InputCase {
  const char* name;
  std::function<void()> event;
  Calls expected;
};

TEST_F(Input, EachCallbackCallsTheApplicationThenNotifiesItsChannel) {
  // Special keys are expected as the GLUT code plus 256: F1 is 1 and gives 257, the right arrow is
  // 102 and gives 358. Code 27 thus becomes 283 and cannot be mistaken for escape. Keys 233 and
  // 255 must stay positive, where a signed char would turn them into -23 and -1. Row order matters
  // for the drag: the middle release leaves button 1 in use, and its 0 comes from the left button
  // in the "other state" row, which is stored although nothing is dispatched.
  const InputCase cases[] = {
      {"resize", [] { ofAppGlutWindow::resize_cb(640, 480); },
       {"app windowResized 640 480", "channel windowResized 640 480"}},
      {"key down", [] { ofAppGlutWindow::keyboard_cb('a', 5, 6); }, {"app keyPressed 97", "channel keyPressed 97"}},
      {"key up", [] { ofAppGlutWindow::keyboard_up_cb('a', 5, 6); }, {"app keyReleased 97", "channel keyReleased 97"}},
      {"key above 127", [] { ofAppGlutWindow::keyboard_cb(233, 0, 0); }, {"app keyPressed 233", "channel keyPressed 233"}},
      {"key 255 up", [] { ofAppGlutWindow::keyboard_up_cb(255, 0, 0); }, {"app keyReleased 255", "channel keyReleased 255"}},
      {"escape up", [] { ofAppGlutWindow::keyboard_up_cb(27, 0, 0); }, {"app keyReleased 27", "channel keyReleased 27"}},
      {"F1", [] { ofAppGlutWindow::special_key_cb(GLUT_KEY_F1, 0, 0); }, {"app keyPressed 257", "channel keyPressed 257"}},
      {"F12 up", [] { ofAppGlutWindow::special_key_up_cb(GLUT_KEY_F12, 0, 0); },
       {"app keyReleased 268", "channel keyReleased 268"}},
      {"right arrow", [] { ofAppGlutWindow::special_key_cb(GLUT_KEY_RIGHT, 0, 0); },
       {"app keyPressed 358", "channel keyPressed 358"}},
      {"right arrow up", [] { ofAppGlutWindow::special_key_up_cb(GLUT_KEY_RIGHT, 0, 0); },
       {"app keyReleased 358", "channel keyReleased 358"}},
      {"insert", [] { ofAppGlutWindow::special_key_cb(GLUT_KEY_INSERT, 0, 0); },
       {"app keyPressed 364", "channel keyPressed 364"}},
      {"special 27 is no escape", [] { ofAppGlutWindow::special_key_cb(27, 0, 0); },
       {"app keyPressed 283", "channel keyPressed 283"}},
      {"press", [] { ofAppGlutWindow::mouse_cb(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 200); },
       {"app mousePressed 300 200 2 mouse 300 200", "channel mousePressed 300 200 2"}},
      {"release", [] { ofAppGlutWindow::mouse_cb(GLUT_MIDDLE_BUTTON, GLUT_UP, 301, 202); },
       {"app mouseReleased 301 202 1", "app mouseReleased", "channel mouseReleased 301 202 1"}},
      {"other state", [] { ofAppGlutWindow::mouse_cb(GLUT_LEFT_BUTTON, 7, 1, 2); }, {}},
      {"drag", [] { ofAppGlutWindow::motion_cb(10, 20); }, {"app mouseDragged 10 20 0", "channel mouseDragged 10 20 0"}},
      {"move", [] { ofAppGlutWindow::passive_motion_cb(11, 21); }, {"app mouseMoved 11 21 mouse 11 21", "channel mouseMoved 11 21 0"}},
  };
  showFirstFrame();
  for (const InputCase& c : cases) {
    // Only the recorded lines are reset between rows; the window keeps its state, such as the
    // button in use.
    app.calls.clear();
    c.event();
    EXPECT_EQ(app.calls, c.expected) << c.name;
  }
}

TEST_F(Input, MouseEventsBeforeTheFirstFrameAreDropped) {
  // None of the events below carries -1, so a position changed by a dropped event would show.
  app.mouseX = app.mouseY = -1;
  ofAppGlutWindow::mouse_cb(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 200);
  ofAppGlutWindow::mouse_cb(GLUT_RIGHT_BUTTON, GLUT_UP, 300, 200);
  ofAppGlutWindow::motion_cb(310, 210);
  ofAppGlutWindow::passive_motion_cb(320, 220);
  EXPECT_EQ(app.calls, Calls{});
  EXPECT_EQ(app.mouseX, -1);
  EXPECT_EQ(app.mouseY, -1);

  showFirstFrame();
  ofAppGlutWindow::motion_cb(5, 6);
  EXPECT_EQ(app.calls, (Calls{"app mouseDragged 5 6 0", "channel mouseDragged 5 6 0"}))
      << "the dropped right-button press left the button in use at 0";
}

// No frame is shown here on purpose: the wait for the first frame applies to mouse input alone.
TEST_F(Input, KeysAndResizesAreDispatchedBeforeTheFirstFrame) {
  ofAppGlutWindow::keyboard_cb('x', 0, 0);
  ofAppGlutWindow::resize_cb(1024, 768);
  EXPECT_EQ(app.calls, (Calls{"app keyPressed 120", "channel keyPressed 120", "app windowResized 1024 768",
                              "channel windowResized 1024 768"}));
}

// The window remembers a single button number, not the set of buttons held down, and both presses
// and releases overwrite it.
TEST_F(Input, DragsReportTheButtonOfTheLastPressOrRelease) {
  showFirstFrame();
  ofAppGlutWindow::mouse_cb(GLUT_LEFT_BUTTON, GLUT_DOWN, 1, 1);
  ofAppGlutWindow::mouse_cb(GLUT_RIGHT_BUTTON, GLUT_DOWN, 1, 1);
  // Drops the lines of the two presses, so the expected list starts with the first drag, which
  // reports 2 for the right button pressed last.
  app.calls.clear();
  ofAppGlutWindow::motion_cb(2, 2);
  // Releasing the right button with the left still held: further drags report the released one.
  ofAppGlutWindow::mouse_cb(GLUT_RIGHT_BUTTON, GLUT_UP, 3, 3);
  ofAppGlutWindow::motion_cb(4, 4);
  // A button beyond the three named ones passes through unchanged.
  ofAppGlutWindow::mouse_cb(7, GLUT_DOWN, 5, 5);
  ofAppGlutWindow::motion_cb(6, 6);
  EXPECT_EQ(app.calls, (Calls{"app mouseDragged 2 2 2", "channel mouseDragged 2 2 2", "app mouseReleased 3 3 2",
                              "app mouseReleased", "channel mouseReleased 3 3 2", "app mouseDragged 4 4 2",
                              "channel mouseDragged 4 4 2", "app mousePressed 5 5 7 mouse 5 5", "channel mousePressed 5 5 7",
                              "app mouseDragged 6 6 7", "channel mouseDragged 6 6 7"}));
}

TEST_F(Input, MouseEventsUpdateTheApplicationsMousePositionAndKeysDoNot) {
  showFirstFrame();
  // Copies the position while mousePressed is running, because a check made after the callback
  // returns could not tell whether it was set before or after the call.
  struct PositionSeen : Recorder {
    std::vector<int> seen;
    void mousePressed(int, int, int) override { seen = {mouseX, mouseY}; }
  } positionApp;
  ofAppGlutWindow::startApp(&positionApp);

  ofAppGlutWindow::mouse_cb(GLUT_LEFT_BUTTON, GLUT_DOWN, 40, 50);
  EXPECT_EQ(positionApp.seen, (std::vector<int>{40, 50})) << "set before the application is called";
  // The rows run in order and build on each other: the key rows pass 99 and 98 as their position,
  // yet must leave the 43, 53 set by the release before them.
  const struct {
    std::function<void()> event;
    int x, y;
  } moves[] = {
      {[] { ofAppGlutWindow::motion_cb(41, 51); }, 41, 51},
      {[] { ofAppGlutWindow::passive_motion_cb(42, 52); }, 42, 52},
      {[] { ofAppGlutWindow::mouse_cb(GLUT_LEFT_BUTTON, GLUT_UP, 43, 53); }, 43, 53},
      {[] { ofAppGlutWindow::keyboard_cb('k', 99, 99); }, 43, 53},
      {[] { ofAppGlutWindow::special_key_cb(GLUT_KEY_UP, 98, 98); }, 43, 53},
  };
  for (const auto& move : moves) {
    move.event();
    EXPECT_EQ(positionApp.mouseX, move.x);
    EXPECT_EQ(positionApp.mouseY, move.y);
  }
}

TEST_F(Input, ChannelsAreNotifiedWithoutAnApplication) {
  // Detaching app stops the direct calls only. The recorder still hears the channels, so app.calls
  // goes on collecting their lines.
  ofAppGlutWindow::startApp(nullptr);
  showFirstFrame();
  app.calls.clear();  // the setup channel
  ofAppGlutWindow::mouse_cb(GLUT_LEFT_BUTTON, GLUT_DOWN, 8, 9);
  ofAppGlutWindow::special_key_up_cb(GLUT_KEY_HOME, 0, 0);
  // Home is GLUT code 106, so its release arrives as 256 + 106 = 362.
  EXPECT_EQ(app.calls, (Calls{"channel mousePressed 8 9 0", "channel keyReleased 362"}));
}
