// Reading the small files through which the kernel tells of memory (/proc, /sys).
#pragma once

#include <cstddef>
#include <string>

// A file of the running system, under `root` ("/" on the system itself).
std::string underRoot(const std::string& root, const char* path);

// Reads a file of at most size - 1 bytes into text, ended by a zero; false when it cannot
// be read. Plain calls into the caller's buffer: nothing is allocated, so the heap's
// reservation can be made around it, and a child that may no longer allocate can call it.
bool readSystemFile(const char* path, char* text, size_t size);
