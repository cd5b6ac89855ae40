// Reading a picture file before decoding it: what format it is, its header, and whether its
// structure lets a decoder finish it in bounded work. The program reads no more of a file
// than a header may take; whatever must run on more of its bytes runs confined.
#pragma once

#include "ofPictureHeader.h"

#include <FreeImage.h>

#include <cstddef>
#include <string>

// Whether the header of a picture of this format can be read before decoding: the
// decoder has a header-only load, or we read the format's first bytes ourselves.
bool ofCanReadPictureHeader(FREE_IMAGE_FORMAT format);

// Reads the header of a picture of the given format: from the file's first bytes where we
// read the format ourselves, through the decoder's header-only load in a confined child
// where it has one. Our readers read no more than a header may take (a megabyte, ten
// thousand chunks); pastBudget, when given, says whether the reading stopped there before
// it could tell (the file is then left to the decoder, or refused).
ofHeaderReading ofReadPictureHeader(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header,
                                    bool* pastBudget = nullptr);

// Identifies a picture file: by its signature first, then by its name. The commonest
// signatures are read in the program from the file's first and last few bytes; any other
// file is identified by the decoder in a confined child, where its identification (every
// format's test, some of them whole parsers, such as the camera formats') can crash, hang
// or run away without harm. That child also reads the header where the decoder can and no
// reader of ours does, sparing a second child; a child that fails leaves the format by
// name and the header refused.
ofPictureIdentity ofIdentifyPicture(const std::string& path);

// The most scans a JPEG may have. Encoders write a few: libjpeg's progressive script 10
// for colour and 6 for grey, and optimising encoders stay within a few dozen. Each scan is
// a pass over every block of the picture however few bytes it holds, so a file that
// repeats one scan thousands of times takes minutes to decode; 100 is ten times what
// encoders write and a small part of that.
const size_t OF_MAX_JPEG_SCANS = 100;

// False when the file's structure would make the decoder take memory or time far beyond
// its picture before it finds out the file is bad: a chunk of a PNG, MNG or JNG longer
// than the rest of the file (libpng allocates the chunk's length first, up to 2 GB), a
// JPEG of more than OF_MAX_JPEG_SCANS scans. True for every other file. The walk over the
// chunks stops at a header's budget, and says so in pastBudget when given: what lies past
// it is the confined decoder's to judge.
bool ofPictureStructureIsSound(FREE_IMAGE_FORMAT format, const std::string& path, bool* pastBudget = nullptr);
