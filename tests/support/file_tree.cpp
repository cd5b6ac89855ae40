/*
 * Replaces a folder with a given set of small text files, throwing at the first one that cannot be
 * written.
 */
#include "file_tree.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

void writeFileTree(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files) {
  namespace fs = std::filesystem;
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& [path, contents] : files) {
    const fs::path file = fs::path(root) / path;
    fs::create_directories(file.parent_path());
    std::ofstream out(file);
    // The flush brings a failed write out before the check below, not in the destructor, where it
    // would pass unnoticed.
    out << contents << "\n" << std::flush;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
}
