// Small trees of files under a scratch folder, for code that reads a system's files under
// a root folder of its choosing (/proc, /sys/fs/cgroup).
#pragma once

#include <string>
#include <utility>
#include <vector>

// Makes `root` anew, empty, and writes each file under it (its folders made first), with
// its contents and a line end.
void writeFileTree(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files);
