// PNG, MNG and JNG files: an 8-byte signature, then chunks of a 4-byte big-endian length,
// a 4-byte type, the data and a 4-byte CRC, up to IEND (MEND in an MNG).
#include "headerBytes.h"
#include "pictureStructure.h"

bool chunksFitTheFile(const std::string& path) {
  HeaderBytes in(path);
  in.skip(8);
  const uint64_t size = in.fileSize();
  while (in && in.position() + 8 <= size) {
    const uint32_t length = in.be32();
    const std::string type = in.text(4);
    if (!in) break;
    if (length > size - in.position()) return false;  // its data runs past the end
    if (type == "IEND" || type == "MEND") return true;
    in.skip(uint64_t(length) + 4);
  }
  return true;  // what is wrong otherwise, the decoder will say
}
