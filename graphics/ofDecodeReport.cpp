/*
 * Puts a finished load's report into words for a person, one switch for how the load ended and one
 * for its colours.
 */
#include "ofDecodeReport.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

std::string ofDescribeDecode(const ofDecodeReport& report) {
  char text[160];
  switch (report.end) {
    case ofDecodeEnd::decoded:
      return "decoded";
    case ofDecodeEnd::refusedByCheck:
      return report.refusal;
    case ofDecodeEnd::refused:
      return "the decoder found no picture it could give";
    case ofDecodeEnd::crashed:
      // Tested before the general case, which would call a forbidden system call a plain crash.
      if (report.signal == SIGSYS) return "the decoder made a system call it may not make (SIGSYS)";
      // Signal 0 means the child exited by itself, leaving only its status to tell; sigabbrev_np
      // omits the prefix (SIGSEGV gives "SEGV").
      if (report.signal != 0)
        snprintf(text, sizeof text, "the decoder crashed on it (SIG%s)", sigabbrev_np(report.signal));
      else
        snprintf(text, sizeof text, "the decoder crashed on it (exit status %d)", report.exitStatus);
      return text;
    case ofDecodeEnd::timedOut:
      snprintf(text, sizeof text, "the decoder ran past %.3g s", report.limits.seconds);
      return text;
    case ofDecodeEnd::outOfMemory:
      // Decimal megabytes, rounded: 900000000 bytes reads "900 MB".
      snprintf(text, sizeof text, "the decoder needed more than %.0f MB", double(report.limits.memoryBytes) / 1e6);
      return text;
    case ofDecodeEnd::notStarted:
      break;
  }
  return report.refusal.empty() ? "no confined decoder could be started" : report.refusal;
}

std::string ofDescribeColours(const ofDecodeReport& report) {
  switch (report.colour) {
    case ofColourProfile::converted:
      return "converted from its colour profile (" + report.profileName + ")";
    case ofColourProfile::unreadable:
      return "its colour profile could not be read: shown as sRGB";
    // Covers none and keptAsStored: the numbers were not converted, so there is nothing to say.
    default:
      return "";
  }
}
