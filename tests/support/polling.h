// Waiting for something that happens elsewhere: in the X server, in GLUT, in a child process.
#pragma once

#include <functional>

// Checks the condition until it holds, pausing between checks; false if it still does
// not hold after timeoutSeconds (checked once more at the deadline).
bool eventually(const std::function<bool()>& condition, double timeoutSeconds = 3, int pauseMillis = 20);
