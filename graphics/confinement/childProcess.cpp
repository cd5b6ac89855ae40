/*
 * Forks a fresh child for each call, with nothing kept between calls. What the child must inherit
 * is set up before the fork; it then prepares, confines itself and works, while the parent waits
 * in awaitChild.
 */
#include "childProcess.h"

#include "childConfinement.h"
#include "childLife.h"
#include "synchronousWorkers.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>


// The fresh child: dies with the program, however the program ends; runs its preparation,
// confines itself, then does the work.
[[noreturn]] static void runChild(pid_t parent, int channel, const ofDecodeLimits& limits, const ChildWork& work,
                                  bool (*prepare)()) {
  // The signal is requested before the parent is checked: a program that died earlier sends none,
  // but getppid then no longer matches.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(notConfinedStatus);
  if (prepare != nullptr && !prepare()) _exit(notConfinedStatus);
  if (!confineDecodingChild(channel, limits)) _exit(notConfinedStatus);
  finishChildWork(work);
}

ofDecodeReport runInChild(const ChildWork& work, const ofDecodeLimits& limits, const ChildInlet& inlet,
                          bool (*prepare)()) {
  ofDecodeReport report;
  report.limits = limits;
  if (!prepareDecodingFilter()) return report;
  runDecoderWorkersSynchronously();
  // Taken before the fork, since getpid in the child gives the child's own pid.
  const pid_t parent = getpid();
  // Started before the fork, so time counted from here includes preparation and confinement.
  const auto start = Clock::now();
  ForkedChild child;
  if (!forkWithChannel(child, [&](int channel) { runChild(parent, channel, limits, work, prepare); })) return report;
  return awaitChild(child.pid, child.processFd.fd, child.channel.fd, limits, inlet, start);
}
