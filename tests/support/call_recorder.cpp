/*
 * Turns application callbacks and runtime event notifications into lines of text for the report
 * function given at construction. The same happening can arrive by two routes: as a virtual call
 * on the application, reported with "app" in front, and through the ofEvents channels, reported
 * with "channel". The channel route is open from construction to destruction, so a recorder that
 * is never run as the application still reports notifications.
 */
#include "call_recorder.h"

#include <Poco/Delegate.h>

// Numbers as the lines show them, separated by spaces.
static std::string numbers(std::initializer_list<int> values) {
  // Each value brings its own leading space, so callers append the result directly to a word: {7,
  // 9} after "app mouseMoved" gives "app mouseMoved 7 9".
  std::string text;
  for (int v : values) text += " " + std::to_string(v);
  return text;
}

CallRecorder::CallRecorder(Report report) : report_(std::move(report)) {
  listen(true);
}

// The delegates point at this object, so they must be gone before it is; a later notification
// would otherwise call into a destroyed recorder.
CallRecorder::~CallRecorder() {
  listen(false);
}

template <class Args>
static void subscribe(ofEvent<Args>& channel, CallRecorder* recorder, void (CallRecorder::*handler)(const void*, Args&),
                      bool on) {
  if (on) {
    channel += Poco::delegate(recorder, handler);
  } else {
    // Poco compares delegates by target and method, so a newly made equal one removes the one
    // added earlier.
    channel -= Poco::delegate(recorder, handler);
  }
}

// Adding and removing share this one list, so a channel added here is also dropped on destruction.
void CallRecorder::listen(bool on) {
  subscribe(ofEvents.setup, this, &CallRecorder::onSetup, on);
  subscribe(ofEvents.update, this, &CallRecorder::onUpdate, on);
  subscribe(ofEvents.draw, this, &CallRecorder::onDraw, on);
  subscribe(ofEvents.exit, this, &CallRecorder::onExit, on);
  subscribe(ofEvents.windowResized, this, &CallRecorder::onResized, on);
  subscribe(ofEvents.keyPressed, this, &CallRecorder::onKeyPressed, on);
  subscribe(ofEvents.keyReleased, this, &CallRecorder::onKeyReleased, on);
  subscribe(ofEvents.mouseMoved, this, &CallRecorder::onMouseMoved, on);
  subscribe(ofEvents.mouseDragged, this, &CallRecorder::onMouseDragged, on);
  subscribe(ofEvents.mousePressed, this, &CallRecorder::onMousePressed, on);
  subscribe(ofEvents.mouseReleased, this, &CallRecorder::onMouseReleased, on);
}

void CallRecorder::setup() {
  report("app setup");
}
void CallRecorder::update() {
  // The same flag silences the channel's update line.
  if (reportUpdates) report("app update");
}
void CallRecorder::draw() {
  if (reportDraws) report("app draw");
}
void CallRecorder::exit() {
  report("app exit");
}
void CallRecorder::windowResized(int w, int h) {
  report("app windowResized" + numbers({w, h}));
}
void CallRecorder::keyPressed(int key) {
  report("app keyPressed" + numbers({key}));
}
void CallRecorder::keyReleased(int key) {
  report("app keyReleased" + numbers({key}));
}
void CallRecorder::mouseMoved(int x, int y) {
  // The second pair is the application's stored mouse position at the time of the call, which can
  // be compared with the arguments.
  report("app mouseMoved" + numbers({x, y}) + " mouse" + numbers({mouseX, mouseY}));
}
void CallRecorder::mouseDragged(int x, int y, int button) {
  report("app mouseDragged" + numbers({x, y, button}));
}
void CallRecorder::mousePressed(int x, int y, int button) {
  report("app mousePressed" + numbers({x, y, button}) + " mouse" + numbers({mouseX, mouseY}));
}
void CallRecorder::mouseReleased(int x, int y, int button) {
  report("app mouseReleased" + numbers({x, y, button}));
}
// A separate overload from the one with a position; its line has no numbers, which tells the two
// apart.
void CallRecorder::mouseReleased() {
  report("app mouseReleased");
}

void CallRecorder::onSetup(const void*, ofEventArgs&) {
  report("channel setup");
}
void CallRecorder::onUpdate(const void*, ofEventArgs&) {
  if (reportUpdates) report("channel update");
}
void CallRecorder::onDraw(const void*, ofEventArgs&) {
  if (reportDraws) report("channel draw");
}
void CallRecorder::onExit(const void*, ofEventArgs&) {
  report("channel exit");
}
void CallRecorder::onResized(const void*, ofResizeEventArgs& args) {
  report("channel windowResized" + numbers({args.width, args.height}));
}
void CallRecorder::onKeyPressed(const void*, ofKeyEventArgs& args) {
  report("channel keyPressed" + numbers({args.key}));
}
void CallRecorder::onKeyReleased(const void*, ofKeyEventArgs& args) {
  report("channel keyReleased" + numbers({args.key}));
}
void CallRecorder::onMouseMoved(const void*, ofMouseEventArgs& args) {
  // Unlike the application's call, the notification also carries a button, so this line has three
  // numbers.
  report("channel mouseMoved" + numbers({args.x, args.y, args.button}));
}
void CallRecorder::onMouseDragged(const void*, ofMouseEventArgs& args) {
  report("channel mouseDragged" + numbers({args.x, args.y, args.button}));
}
void CallRecorder::onMousePressed(const void*, ofMouseEventArgs& args) {
  report("channel mousePressed" + numbers({args.x, args.y, args.button}));
}
void CallRecorder::onMouseReleased(const void*, ofMouseEventArgs& args) {
  report("channel mouseReleased" + numbers({args.x, args.y, args.button}));
}
