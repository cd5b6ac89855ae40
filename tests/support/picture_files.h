// The test pictures: those made at build time, and writers of picture files byte by byte
// for the kinds and the faults that no tool makes on request: BMPs with a chosen palette,
// JPEGs too large to hold in memory as a whole, truncated copies.
#pragma once

#include <string>
#include <vector>

// A picture made at build time by fixtures/make-fixtures (or, under "hostile/", by
// fixtures/make_hostile_pictures.cpp).
std::string fixture(const std::string& name);

// What a shell command writes on its standard output, as bytes (a tool's decoding of a
// picture, say); fails the calling test's run with an exception when it cannot be run.
std::vector<unsigned char> commandOutput(const std::string& command);

// A picture file's name as a test's name: its letters and digits, anything else an underscore.
std::string testNameOfFile(const std::string& file);

// An uncompressed BMP of 8 bits (with the grey palette given) or 16 bits (5-5-5) per
// pixel; pixels are given top row first, one value each.
void writeBmp(const std::string& path, int w, int h, int bitsPerPixel, const std::vector<int>& pixelsTopFirst,
              const std::vector<int>& greyPalette = {});

// A JPEG of one colour, written a row at a time so its size is not limited by memory.
void writeSolidJpeg(const std::string& path, int w, int h, int r, int g, int b);

// The first bytes of a file, as another file.
void writeTruncatedCopy(const std::string& from, const std::string& to, double keptFraction);
