/*
 * Reads facts about processes from the text files of /proc. A process can end between any two
 * steps, so a file that cannot be read counts as no answer, not as an error.
 */
#include "process_tree.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* processes = opendir("/proc");
  // When /proc cannot be opened, the entry is null at once and the list stays empty.
  while (dirent* entry = processes != nullptr ? readdir(processes) : nullptr) {
    // atoi gives 0 for entries that are not processes, such as "self" or "meminfo", and the check
    // below drops them.
    const pid_t pid = pid_t(atoi(entry->d_name));
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (pid <= 0 || !std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) children.push_back(pid);
  }
  if (processes != nullptr) closedir(processes);
  return children;
}

std::string statusLine(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The colon makes the whole name match: "Vm" does not find "VmRSS:".
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return line;
  return "";
}

size_t residentBytesOf(pid_t pid) {
  size_t pages = 0, resident = 0;
  // statm counts in pages, total size first and resident second: 250 resident pages of 4096 bytes
  // make 1024000 bytes.
  std::ifstream("/proc/" + std::to_string(pid) + "/statm") >> pages >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}
