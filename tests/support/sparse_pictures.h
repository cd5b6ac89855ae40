// Pictures with a real head and zeros after it to 64 MiB, written sparse (a few kilobytes
// on disk, the rest a hole): a walk over their structure that is bounded by the file's size
// rather than by what a header may take holds the program for seconds to minutes.
#pragma once

#include <string>
#include <vector>

struct SparsePicture {
  const char* name;
  const char* file;   // its name: a PICT is known by its extension alone
  std::string head;   // the bytes before the zeros
  bool refused;       // the check refuses it (else the header is left to the decoder, which fails)
  bool pastBudget;    // its walk stops at its budget (else at what is no chunk)
};

const std::vector<SparsePicture>& sparsePictures();

// Writes the picture into the folder and returns its path.
std::string writeSparsePicture(const SparsePicture& picture, const std::string& folder);
