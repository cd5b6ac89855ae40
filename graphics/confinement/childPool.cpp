#include "childPool.h"

#include "childWatch.h"
#include "ofAvailableMemory.h"
#include "ofPictureHeap.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstring>

void ChildPool::forgetInherited() {
  if ((waiting_.pid == 0 && dismissed_.pid == 0) || startedBy_ == getpid()) return;
  // A copy of the program made by fork: the children are its parent's, which ends them.
  waiting_.pid = dismissed_.pid = 0;
  endChild(waiting_);
  endChild(dismissed_);
}

void ChildPool::startNext() {
  if (startChild(waiting_)) startedBy_ = getpid();
}

// Whether a started child has ended: its pidfd reads ready then.
static bool hasEnded(const StartedChild& child) {
  pollfd wait = {child.processFd.fd, POLLIN, 0};
  return poll(&wait, 1, 0) != 0;
}

// Asks a waiting child to make memory ready for its work.
static void askToMakeReady(const StartedChild& child, size_t bytes) {
  ChildMessageHead head;
  memset(&head, 0, sizeof head);
  head.kind = ChildMessage::makeReady;
  head.bytes = bytes;
  send(child.workSocket.fd, &head, sizeof head, MSG_NOSIGNAL);
}

void ChildPool::reapDismissed() {
  if (dismissed_.pid != 0) endChild(dismissed_);
}

ofDecodeReport ChildPool::run(const ChildWork& work, const ofDecodeLimits& limits, const ChildInlet& inlet,
                              size_t readyBytes, size_t bytesAfter) {
  forgetInherited();
  reapDismissed();
  const auto start = Clock::now();
  if (waiting_.pid != 0 && hasEnded(waiting_)) endChild(waiting_);
  if (waiting_.pid == 0) startNext();
  StartedChild taken = std::move(waiting_);
  waiting_.pid = 0;
  // The next child is started, once this one has its work, and confines itself while this
  // one works; it makes its memory ready once this one is done, while the program goes on
  // with the picture: on a machine of two cores, faulting it in beside the decoder would
  // slow the decode.
  const ofDecodeReport report = runInStartedChild(taken, work, limits, inlet, start, [this] { startNext(); });
  if (waiting_.pid != 0) askToMakeReady(waiting_, ofReadyBytesWithin(readyBytes, bytesAfter, ofAvailableMemory()));
  return report;
}

bool ChildPool::end() {
  forgetInherited();
  reapDismissed();
  if (waiting_.pid == 0) return false;
  endChild(waiting_);
  return true;
}

void ChildPool::dismiss() {
  forgetInherited();
  if (dismissed_.pid != 0 && hasEnded(dismissed_)) reapDismissed();
  if (waiting_.pid == 0) return;
  reapDismissed();
  kill(waiting_.pid, SIGKILL);
  dismissed_ = std::move(waiting_);
  waiting_.pid = 0;
}

pid_t ChildPool::waiting() {
  forgetInherited();
  return waiting_.pid;
}

ofDecodeReport runInNewChild(const ChildWork& work, const ofDecodeLimits& limits, const ChildInlet& inlet,
                             bool (*prepare)()) {
  const auto start = Clock::now();
  StartedChild child;
  startChild(child, prepare);
  return runInStartedChild(child, work, limits, inlet, start);
}
