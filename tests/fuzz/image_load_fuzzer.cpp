// libFuzzer target for the image loader: each input is written to a file and loaded
// with ofImage::loadImage, pixels only (no OpenGL needed). Run by scripts/fuzz. The
// decoder runs in a confined child: where it crashes, hangs or runs out of memory, the
// load fails and the fuzzer goes on; each such end is written as one line to the file
// named by VITRINE_FUZZ_ENDS, when set, for scripts/fuzz to count.

#include "ofImage.h"

#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The memory a load may take: set as the process's resident-set limit, which the loader
// honours, so it refuses what would need more. libFuzzer stops the process at 2 GB
// resident (-rss_limit_mb in scripts/fuzz): the 512 MB between leave room for
// AddressSanitizer's shadow memory and quarantine, which the loader does not count. A
// load that still goes past 2 GB is a finding.
static const rlim_t memoryLimit = rlim_t(1536) << 20;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const rlimit limit = {memoryLimit, memoryLimit};
  setrlimit(RLIMIT_RSS, &limit);
  // In the decoder's confined child, a fault ends the child as it would in the viewer: a
  // crash by its signal, a sanitizer's report by exit status 1 (the report on standard
  // error). The handlers of libFuzzer and the sanitizer would write a crash file or start
  // a symbolizer, which the child may not do, for ends the confinement contains.
  pthread_atfork(nullptr, nullptr, [] {
    __sanitizer_set_death_callback(nullptr);
    for (const int fault : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) signal(fault, SIG_DFL);
  });
  return 0;
}

// One file per fuzzing process, in memory-backed storage.
static const std::string& inputPath() {
  static const std::string path = "/dev/shm/vitrine-fuzz-" + std::to_string(getpid());
  return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fopen(inputPath().c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);

  ofImage image;
  image.setUseTexture(false);
  const bool loaded = image.loadImage(inputPath());
  const ofDecodeEnd end = ofLastDecode().end;
  const char* ends = getenv("VITRINE_FUZZ_ENDS");
  if (ends != nullptr && (end == ofDecodeEnd::crashed || end == ofDecodeEnd::timedOut || end == ofDecodeEnd::outOfMemory)) {
    if (FILE* log = fopen(ends, "a")) {
      fprintf(log, "%s\n", ofDescribeDecode(ofLastDecode()).c_str());
      fclose(log);
    }
  }
  if (loaded) {
    // Touch every byte the image claims, so a buffer shorter than its size is caught.
    const size_t bytes = size_t(image.width) * size_t(image.height) * size_t(image.bpp / 8);
    volatile unsigned sum = 0;
    const unsigned char* pixels = image.getPixels();
    for (size_t i = 0; i < bytes; i++) sum = sum + pixels[i];
  }
  return 0;
}
