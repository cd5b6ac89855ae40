/*
 * Works purely on its arguments and keeps no state, so the caller holds the previous rate and
 * times.
 */
#include "ofFrameClock.h"

float ofSmoothedFrameRate(float frameRate, double frameSeconds) {
  if (frameSeconds <= 0.00001) return frameRate;
  const float instantRate = float(1.0 / frameSeconds);
  // From 60, a frame of 0.02 s gives 54 + 5 = 59.
  return 0.9f * frameRate + 0.1f * instantRate;
}

int ofMillisForFrame(float rate) {
  return int((1.0f / rate) * 1000.0f);
}

int ofPacingSleepMicros(int elapsedMillis, int millisForFrame) {
  if (elapsedMillis > millisForFrame) return -1;
  return (millisForFrame - elapsedMillis) * 1000;
}
