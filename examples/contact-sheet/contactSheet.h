// A contact sheet: every picture of a folder, loaded through ofImage, fitted into the
// cells of a grid with its aspect kept. The application callbacks draw; the key channel
// changes the grid: + and - add and remove a column, f toggles fullscreen.
#pragma once

#include "ofBaseApp.h"
#include "ofEvents.h"
#include "ofImage.h"

#include <memory>
#include <string>
#include <vector>

class contactSheet : public ofBaseApp {
public:
  explicit contactSheet(std::string folder);
  ~contactSheet() override;

  void setup() override;
  void draw() override;

  // Listens on the key channel rather than overriding keyPressed: any part of a program
  // can listen so, without the application knowing.
  void onKeyPressed(const void* sender, ofKeyEventArgs& key);

  int columns() const { return columns_; }

private:
  std::string folder_;
  std::vector<std::unique_ptr<ofImage>> pictures_;
  int columns_ = 1;
};
