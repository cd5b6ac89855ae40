// The clock, the log and data-folder path resolution.
#pragma once

#include <string>

// The log threshold: messages below it are not written. Starts at OF_LOG_WARNING.
extern int currentLogLevel;

// Sets the log threshold.
void ofSetLogLevel(int level);

// Writes one line to standard output when level is at or above the threshold:
// the level's prefix ("OF_WARNING: " and so on; none for levels outside 0..4),
// the printf-style message and a newline. Does not flush.
void ofLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Wall-clock milliseconds reduced to 32 bits; wraps about every 49.7 days, so only differences mean anything.
int ofGetSystemTime();

// Milliseconds from origin to now, both ofGetSystemTime values; right across a wrap of the 32-bit time.
int ofElapsedMillisBetween(int origin, int now);

// Makes the present moment the origin of elapsed time.
void ofResetElapsedTimeCounter();

// Milliseconds since the origin.
int ofGetElapsedTimeMillis();

// Seconds since the origin, in single precision.
float ofGetElapsedTimef();

// Maps a bare file name onto the data folder "../../../data/". Absolute paths, drive-letter
// paths and paths already under the data folder stay as they are. With absolute true, a
// relative result gets the working directory in front; if the working directory cannot be
// read the relative result is returned, which still opens against it.
std::string ofToDataPath(std::string path, bool absolute = false);
