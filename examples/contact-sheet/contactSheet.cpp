/*
 * Loads a folder's pictures once in setup, then works out the grid afresh in each draw from the
 * window's size and columns_. Rows follow from the column count. Key presses arrive through the
 * event channel and change just columns_ or the window mode, so a new layout needs no reloading.
 */
#include "contactSheet.h"

#include "ofAppRunner.h"
#include "ofGraphics.h"

#include <Poco/Delegate.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>

contactSheet::contactSheet(std::string folder) : folder_(std::move(folder)) {
  ofEvents.keyPressed += Poco::delegate(this, &contactSheet::onKeyPressed);
}

contactSheet::~contactSheet() {
  // The channel's delegate points at this object, so it must be removed before the object is gone.
  ofEvents.keyPressed -= Poco::delegate(this, &contactSheet::onKeyPressed);
}

// The folder's file names, sorted, without hidden files.
static std::vector<std::string> fileNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  // readdir promises no order; sorting keeps the layout the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

void contactSheet::setup() {
  // Whatever the decoder cannot read, or cannot hold, is left out.
  for (const std::string& name : fileNames(folder_)) {
    auto picture = std::make_unique<ofImage>();
    if (picture->loadImage(folder_ + "/" + name)) pictures_.push_back(std::move(picture));
  }
  // A nearly square grid: 10 pictures give 4 columns, and an empty folder still gets 1.
  columns_ = std::max(1, int(std::ceil(std::sqrt(double(pictures_.size())))));
  ofBackground(24, 24, 24);
}

void contactSheet::draw() {
  if (pictures_.empty()) return;
  // Rounded up, so a part-filled last row counts: 10 pictures in 4 columns give 13 / 4 = 3.
  const int rows = (int(pictures_.size()) + columns_ - 1) / columns_;
  const float cellW = float(ofGetWidth()) / float(columns_), cellH = float(ofGetHeight()) / float(rows);
  const float margin = 4;
  for (size_t i = 0; i < pictures_.size(); i++) {
    ofImage& picture = *pictures_[i];
    // The largest size that fits the cell inside its margin, the picture's shape kept.
    const float scale = std::min((cellW - 2 * margin) / picture.getWidth(), (cellH - 2 * margin) / picture.getHeight());
    const float w = picture.getWidth() * scale, h = picture.getHeight() * scale;
    const float x = float(i % size_t(columns_)) * cellW + (cellW - w) / 2;
    const float y = float(i / size_t(columns_)) * cellH + (cellH - h) / 2;
    picture.draw(x, y, w, h);
  }
}

void contactSheet::onKeyPressed(const void*, ofKeyEventArgs& key) {
  if (key.key == '+') columns_++;
  // Stops at 1, as draw divides by columns_.
  if (key.key == '-') columns_ = std::max(1, columns_ - 1);
  if (key.key == 'f') ofToggleFullscreen();
}
