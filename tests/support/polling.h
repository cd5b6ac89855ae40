// Waiting for something that happens elsewhere: in the X server, in GLUT, in a child process.
#pragma once

#include <functional>

// How long a test waits for something it expects to happen: a window mapped, a frame
// drawn, a key delivered. Long enough for a machine busy with other work; it costs time
// only when the thing never happens.
const double eventDeadlineSeconds = 30;

// Checks the condition until it holds, pausing between checks; false if it still does
// not hold after timeoutSeconds (checked once more at the deadline).
bool eventually(const std::function<bool()>& condition, double timeoutSeconds = eventDeadlineSeconds,
                int pauseMillis = 20);
