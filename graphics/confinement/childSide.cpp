#include "childSide.h"

#include "childConfinement.h"
#include "childOutlet.h"
#include "childWork.h"
#include "ofPictureHeap.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

// How long a child keeps memory ready. Loads come back to back while a viewer starts, or
// as a person turns through pictures; a child still waiting five seconds later gives that
// memory back, so that a viewer showing its pictures holds none it does not use.
static const int keepReadyMillis = 5000;

// Receives the program's next message: its head, and the request's bytes after it. False
// when the program ended the child instead, or sent what no message is.
static bool receive(ChildMessageHead& head, std::string& request) {
  static char message[sizeof(ChildMessageHead) + largestChildRequest];
  ssize_t n;
  do n = read(childWorkSocketFd, message, sizeof message);
  while (n < 0 && errno == EINTR);
  if (n < ssize_t(sizeof head)) return false;
  memcpy(&head, message, sizeof head);
  request.assign(message + sizeof head, size_t(n) - sizeof head);
  return true;
}

// Waits for the work: makes memory ready when asked, and gives it back when the work is
// long in coming. False when the program ended the child instead.
static bool awaitWork(ChildMessageHead& head, std::string& request) {
  int keepReady = -1;  // no memory ready yet: nothing to give back, no wait to time
  for (;;) {
    pollfd wait = {childWorkSocketFd, POLLIN, 0};
    int ready;
    do ready = poll(&wait, 1, keepReady);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      ofReleaseFreedMemory();
      keepReady = -1;
      continue;
    }
    if (!receive(head, request)) return false;
    if (head.kind == ChildMessage::work) return head.task != nullptr;
    if (head.kind != ChildMessage::makeReady) return false;
    makeChildHeapReady(size_t(head.bytes));
    keepReady = keepReadyMillis;
  }
}

void serveProgram() {
  ChildMessageHead head;
  std::string request;
  if (!awaitWork(head, request)) _exit(notConfinedStatus);
  fitChildHeap(size_t(head.bytes));
  // A decoder that asks new for more than the limit leaves: new would otherwise throw
  // into C code that cannot take an exception.
  std::set_new_handler([] { _exit(outOfMemoryStatus); });
  // The envelope, the answer, then the picture's bytes: the program reads them straight
  // into its buffer.
  ChildOutlet outlet(childChannelFd);
  switch (head.task(request, outlet)) {
    case ofDecodeEnd::decoded:
      _exit(outlet.sendRest() ? decodedStatus : refusedStatus);
    case ofDecodeEnd::outOfMemory:
      _exit(outOfMemoryStatus);
    default:
      _exit(refusedStatus);
  }
}
