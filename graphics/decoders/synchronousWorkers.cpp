#include "synchronousWorkers.h"

#include "heifLibrary.h"

#include <dav1d/dav1d.h>
#include <dlfcn.h>
#include <libde265/de265.h>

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

void initWorker(WebPWorker* worker) {
  *worker = WebPWorker{};
  worker->status = workerNotOk;
}

int resetWorker(WebPWorker* worker) {
  worker->hadError = 0;
  worker->status = workerOk;
  return 1;
}

int syncWorker(WebPWorker* worker) {
  return !worker->hadError;
}

void executeWorker(WebPWorker* worker) {
  if (worker->hook != nullptr) worker->hadError |= !worker->hook(worker->data1, worker->data2);
}

void endWorker(WebPWorker* worker) {
  worker->status = workerNotOk;
}

const WebPWorkerInterface synchronous = {initWorker, resetWorker, syncWorker, executeWorker, executeWorker,
                                         endWorker};
}  // namespace

void runDecoderWorkersSynchronously() {
  // Looked up and installed once: every later child inherits it.
  static bool installed = false;
  if (installed) return;
  installed = true;
  using SetInterface = int (*)(const WebPWorkerInterface*);
  if (auto set = reinterpret_cast<SetInterface>(dlsym(RTLD_DEFAULT, "WebPSetWorkerInterface"))) set(&synchronous);
}

// The HEVC and AV1 decoders libheif drives start threads of their own unless told not to,
// and libheif does not tell them. The program replaces the two calls that decide it; the
// program exports them (see the link options in CMakeLists.txt), so libheif's calls, loaded
// later in a child, come here, since the program's own symbols are looked up first.

// libde265 decodes on the calling thread when no worker was started.
extern "C" de265_error de265_start_worker_threads(de265_decoder_context*, int) {
  return DE265_OK;
}

// dav1d's defaults, with one thread and one frame in flight: dav1d then starts no thread.
extern "C" void dav1d_default_settings(Dav1dSettings* settings) {
  using DefaultSettings = void (*)(Dav1dSettings*);
  if (auto defaults = reinterpret_cast<DefaultSettings>(heifLibrarySymbol("dav1d_default_settings")))
    defaults(settings);
  settings->n_threads = 1;
  settings->max_frame_delay = 1;
}
