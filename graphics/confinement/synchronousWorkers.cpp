#include "synchronousWorkers.h"

#include <dlfcn.h>

// libwebp's worker and its interface, as its headers declare them (libwebp 1.x); the
// library is FreeImage's, already loaded, and found by name so that the program links
// nothing more.
namespace {
enum WebPWorkerStatus { workerNotOk = 0, workerOk, workerWorking };
using WebPWorkerHook = int (*)(void* data1, void* data2);
struct WebPWorker {
  void* impl;
  WebPWorkerStatus status;
  WebPWorkerHook hook;
  void* data1;
  void* data2;
  int hadError;
};
struct WebPWorkerInterface {
  void (*init)(WebPWorker* worker);
  int (*reset)(WebPWorker* worker);
  int (*sync)(WebPWorker* worker);
  void (*launch)(WebPWorker* worker);
  void (*execute)(WebPWorker* worker);
  void (*end)(WebPWorker* worker);
};

void init(WebPWorker* worker) {
  *worker = WebPWorker{};
  worker->status = workerNotOk;
}

int reset(WebPWorker* worker) {
  worker->hadError = 0;
  worker->status = workerOk;
  return 1;
}

int sync(WebPWorker* worker) {
  return !worker->hadError;
}

void execute(WebPWorker* worker) {
  if (worker->hook != nullptr) worker->hadError |= !worker->hook(worker->data1, worker->data2);
}

void end(WebPWorker* worker) {
  worker->status = workerNotOk;
}

const WebPWorkerInterface synchronous = {init, reset, sync, execute, execute, end};
}  // namespace

void runDecoderWorkersSynchronously() {
  // Looked up and installed once: every later child inherits it.
  static bool installed = false;
  if (installed) return;
  installed = true;
  using SetInterface = int (*)(const WebPWorkerInterface*);
  if (auto set = reinterpret_cast<SetInterface>(dlsym(RTLD_DEFAULT, "WebPSetWorkerInterface"))) set(&synchronous);
}
