/*
 * Joins paths to a root and reads small files with a single read call, so longer content is cut at
 * size - 1 bytes.
 */
#include "systemFiles.h"

#include <fcntl.h>
#include <unistd.h>

std::string underRoot(const std::string& root, const char* path) {
  return root + (root.empty() || root.back() != '/' ? "/" : "") + path;
}

bool readSystemFile(const char* path, char* text, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t length = read(fd, text, size - 1);
  close(fd);
  // An empty file or a failed read leaves an empty string.
  text[length > 0 ? length : 0] = '\0';
  return length > 0;
}
