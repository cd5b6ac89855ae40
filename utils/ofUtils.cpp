/*
 * Writes log lines filtered by a global threshold, measures time from a resettable origin, and
 * resolves file names against the data folder. Elapsed time is the wrapped difference between the
 * current clock reading and that origin, so setting the system clock shifts it.
 */
#include "ofUtils.h"

#include "ofConstants.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

int currentLogLevel = OF_LOG_WARNING;

void ofSetLogLevel(int level) {
  currentLogLevel = level;
}

void ofLog(int level, const char* format, ...) {
  if (currentLogLevel > level) return;

  static const char* const prefixes[] = {
      "OF_VERBOSE: ", "OF_NOTICE: ", "OF_WARNING: ", "OF_ERROR: ", "OF_FATAL_ERROR: ",
  };
  // The range check also keeps the level a valid index into prefixes.
  if (level >= OF_LOG_VERBOSE && level <= OF_LOG_FATAL_ERROR) fputs(prefixes[level], stdout);

  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
}

// ---------------------------------------------------------------- clock

int ofGetSystemTime() {
  timeval now;
  gettimeofday(&now, nullptr);
  // Only the low 32 bits count; unsigned arithmetic keeps the reduction well defined.
  const uint64_t millis = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_usec / 1000);
  return int32_t(uint32_t(millis));
}

int ofElapsedMillisBetween(int origin, int now) {
  // Two's-complement subtraction, done unsigned so a wrap of the system time is no overflow.
  return int32_t(uint32_t(now) - uint32_t(origin));
}

// Set during static initialisation, so elapsed time counts from program start until a reset.
static int startTime = ofGetSystemTime();

void ofResetElapsedTimeCounter() {
  startTime = ofGetSystemTime();
}

int ofGetElapsedTimeMillis() {
  return ofElapsedMillisBetween(startTime, ofGetSystemTime());
}

// Past 2^24 ms, about 4.7 hours, a float no longer holds each millisecond exactly.
float ofGetElapsedTimef() {
  return float(ofGetElapsedTimeMillis()) / 1000.0f;
}

// ---------------------------------------------------------------- data paths

static const std::string dataPathRoot = "../../../data/";
static bool enableDataPath = true;

std::string ofToDataPath(std::string path, bool absolute) {
  if (!enableDataPath) return path;

  const bool isAbsolute = !path.empty() && path[0] == '/';
  const bool hasDriveLetter = path.size() > 1 && path[1] == ':';
  const bool inDataFolder = path.compare(0, dataPathRoot.size(), dataPathRoot) == 0;
  if (!isAbsolute && !hasDriveLetter && !inDataFolder) path = dataPathRoot + path;

  // path is not empty here, since an empty one has become the data folder itself.
  if (absolute && path[0] != '/') {
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
  }
  return path;
}
