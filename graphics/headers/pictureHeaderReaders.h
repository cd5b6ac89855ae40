// The header readers written for the formats whose decoder has no header-only load, and for
// JPEG and PNG, the commonest, read here rather than in a confined child of their own. Each
// reads a file's first bytes and gives the bitmap the decoder will make of it: width,
// height, depth, sample type and colour type; or that the decoder would refuse the file or
// never finish it; or that the reader cannot tell, and the decoder is left to judge. Each
// reads within the reader's budget: a header that runs past it is left to the decoder, or
// refused where the decoder would walk it as long.
#pragma once

#include "headerBytes.h"
#include "ofPictureHeader.h"

ofHeaderReading readJpegHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readPngHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readGifHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readWbmpHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readDdsHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readSgiHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readIffHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readPictHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readXbmHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readJ2kHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readJp2Header(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readMngHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readKoalaHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readHeifHeader(HeaderBytes& in, ofPictureHeader& header);
ofHeaderReading readJxlHeader(HeaderBytes& in, ofPictureHeader& header);
