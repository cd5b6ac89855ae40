// PNG, MNG and JNG files: an 8-byte signature, then chunks of a 4-byte big-endian length,
// a 4-byte type, the data and a 4-byte CRC, up to IEND (MEND in an MNG).
#include "pngChunks.h"
#include "pictureStructure.h"

bool chunksFitTheFile(const std::string& path, bool& pastBudget) {
  HeaderBytes in(path);
  in.skip(8);
  const uint64_t size = in.fileSize();
  // A length alone at the end counts too: the MNG decoder allocates for it before it reads the type.
  while (in && in.position() + 4 <= size) {
    const uint32_t length = in.be32();
    if (in && length > size - in.position()) return false;  // its data runs past the end
    const std::string type = in.text(4);
    // Past the last chunk, or past what is no chunk, the decoders read no further.
    if (!in || type == "IEND" || type == "MEND" || !isPngChunkType(type)) break;
    in.skip(uint64_t(length) + 4);
  }
  // Chunks past the walk's budget are left to the decoder, whose memory is bounded in its
  // confined child; what is wrong otherwise, the decoder will say.
  pastBudget = in.pastBudget();
  return true;
}
