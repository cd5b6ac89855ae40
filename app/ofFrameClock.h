// The arithmetic of frame pacing and frame-rate measurement, apart from any clock,
// so that it can be checked without waiting.
#pragma once

// The smoothed frame rate after a frame that lasted frameSeconds: an exponential
// moving average with weight 0.1 on the newest frame. A frame too short to measure
// (the clock counts whole milliseconds) leaves the rate as it was.
float ofSmoothedFrameRate(float frameRate, double frameSeconds);

// Milliseconds per frame for a target rate, truncated: 60 gives 16, 30 gives 33.
int ofMillisForFrame(float rate);

// How long the idle pass sleeps when elapsedMillis have passed since the previous
// pass ended: the rest of the frame in microseconds, 0 when exactly on time, and
// -1 (no sleep at all) when late.
int ofPacingSleepMicros(int elapsedMillis, int millisForFrame);
