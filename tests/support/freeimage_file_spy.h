// Counts the calls this process makes to the image decoder's functions that read a picture
// file's bytes: its identification and its loads. A program gets the count by linking
// support/freeimage_file_spy.cpp with those functions wrapped (the linker's --wrap, set in
// tests/CMakeLists.txt). A confined child's calls count in the child's copy of the counter,
// never in the program's.
#pragma once

int freeImageFileCalls();
