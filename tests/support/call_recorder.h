// An application that reports every call it gets and every notification of the core
// channels as one line, in the order they happen, for tests to compare:
//   "app mousePressed 300 200 0 mouse 300 200"   (with mouseX and mouseY as the call found them)
//   "channel mousePressed 300 200 0"
#pragma once

#include "ofBaseApp.h"
#include "ofEvents.h"

#include <functional>
#include <string>

class CallRecorder : public ofBaseApp {
public:
  using Report = std::function<void(const std::string& line)>;

  // Listens to every core channel from here on; lines go to report.
  explicit CallRecorder(Report report);
  // Stops listening.
  ~CallRecorder() override;
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  bool reportUpdates = true;  // "app update" and "channel update"
  bool reportDraws = true;    // "app draw" and "channel draw"

  void setup() override;
  void update() override;
  void draw() override;
  void exit() override;
  void windowResized(int w, int h) override;
  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void mouseReleased() override;

protected:
  void report(const std::string& line) { report_(line); }

private:
  void listen(bool on);
  void onSetup(const void*, ofEventArgs&);
  void onUpdate(const void*, ofEventArgs&);
  void onDraw(const void*, ofEventArgs&);
  void onExit(const void*, ofEventArgs&);
  void onResized(const void*, ofResizeEventArgs& args);
  void onKeyPressed(const void*, ofKeyEventArgs& args);
  void onKeyReleased(const void*, ofKeyEventArgs& args);
  void onMouseMoved(const void*, ofMouseEventArgs& args);
  void onMouseDragged(const void*, ofMouseEventArgs& args);
  void onMousePressed(const void*, ofMouseEventArgs& args);
  void onMouseReleased(const void*, ofMouseEventArgs& args);

  Report report_;
};
