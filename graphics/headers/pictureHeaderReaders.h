// The header readers written for the formats whose decoder has no header-only load, and for
// JPEG and PNG, the commonest, read here rather than in a confined child of their own. Each
// reads a file's first bytes and gives the bitmap the decoder will make of it: width,
// height, depth, sample type and colour type; or that the decoder would refuse the file or
// never finish it; or that the reader cannot tell, and the decoder is left to judge.
#pragma once

#include "ofPictureHeader.h"

#include <string>

ofHeaderReading readJpegHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readPngHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readGifHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readWbmpHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readDdsHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readSgiHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readIffHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readPictHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readXbmHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readJ2kHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readJp2Header(const std::string& path, ofPictureHeader& header);
ofHeaderReading readMngHeader(const std::string& path, ofPictureHeader& header);
ofHeaderReading readKoalaHeader(const std::string& path, ofPictureHeader& header);
