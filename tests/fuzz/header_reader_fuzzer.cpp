// libFuzzer target for what the program reads of a picture file itself, before any
// confined child: the signature table, the structure walks and every header reader of
// ours, each on the input as it is and on the input followed by zeros to 64 MiB (a sparse
// file). A crash here would be the viewer's own; a walk bounded by the file's size rather
// than by its budget shows as a slow input. Run by scripts/fuzz with "readers".

#include "headers/pictureHeaderReaders.h"
#include "headers/pictureStructure.h"
#include "headers/signatures.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

// One file per fuzzing process, in memory-backed storage.
static const std::string& inputPath() {
  static const std::string path = "/dev/shm/vitrine-readers-fuzz-" + std::to_string(getpid());
  return path;
}

static void readEverything(const std::string& path) {
  formatBySignature(path);
  bool pastBudget = false;
  chunksFitTheFile(path, pastBudget);
  countJpegScans(path, 100);
  for (const auto reader : {readJpegHeader, readPngHeader, readGifHeader, readWbmpHeader, readDdsHeader, readSgiHeader,
                            readIffHeader, readPictHeader, readXbmHeader, readJ2kHeader, readJp2Header, readMngHeader,
                            readKoalaHeader, readHeifHeader}) {
    HeaderBytes in(path);
    ofPictureHeader header;
    reader(in, header);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fopen(inputPath().c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);
  readEverything(inputPath());
  if (truncate(inputPath().c_str(), off_t(64) << 20) == 0) readEverything(inputPath());
  return 0;
}
