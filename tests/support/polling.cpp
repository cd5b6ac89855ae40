/*
 * Polls a condition against the steady clock, which changes to the system time do not move.
 */
#include "polling.h"

#include <chrono>
#include <thread>

bool eventually(const std::function<bool()>& condition, double timeoutSeconds, int pauseMillis) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMillis));
  }
  // The last sleep may run past the deadline, and with a timeout of 0 this is the only check.
  return condition();
}
