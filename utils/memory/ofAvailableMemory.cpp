#include "ofAvailableMemory.h"

#include "ofMath.h"
#include "systemFiles.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

static size_t pageSize() {
  return size_t(sysconf(_SC_PAGESIZE));
}

// MemAvailable from proc/meminfo; physical memory when the kernel does not say.
static size_t systemAvailable(const std::string& root) {
  if (FILE* meminfo = fopen(underRoot(root, "proc/meminfo").c_str(), "r")) {
    char line[128];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, meminfo) != nullptr)
      found = sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    fclose(meminfo);
    if (found) return ofSaturatingProduct(size_t(kib), 1024);
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  return pages > 0 ? ofSaturatingProduct(size_t(pages), pageSize()) : SIZE_MAX;
}

// What a resource limit leaves above what is in use now; SIZE_MAX when there is no limit.
static size_t leftUnder(int resource, size_t inUse) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const size_t cap = size_t(limit.rlim_cur);
  return cap > inUse ? cap - inUse : 0;
}

// A control group's limit and use, read from two files in its folder. A v1 group without a
// limit reads as a number near 2^63; v2 says "max".
static size_t groupLeft(const std::string& folder, const char* limitFile, const char* usageFile) {
  std::ifstream limitText(folder + "/" + limitFile), usageText(folder + "/" + usageFile);
  unsigned long long limit = 0, usage = 0;
  if (!(limitText >> limit) || !(usageText >> usage) || limit >= (1ULL << 62)) return SIZE_MAX;
  return limit > usage ? size_t(limit - usage) : 0;
}

// The least left over a group and each group above it, up to the hierarchy's root.
static size_t hierarchyLeft(const std::string& mount, std::string group, const char* limitFile,
                            const char* usageFile) {
  size_t left = SIZE_MAX;
  for (;;) {
    left = std::min(left, groupLeft(mount + group, limitFile, usageFile));
    const size_t slash = group.find_last_of('/');
    if (group.empty() || slash == std::string::npos) return left;
    group.erase(slash);
  }
}

size_t ofCgroupMemoryLeft(const std::string& root) {
  const std::string cgroupRoot = underRoot(root, "sys/fs/cgroup");
  std::ifstream groups(underRoot(root, "proc/self/cgroup"));
  size_t left = SIZE_MAX;
  // Each line: hierarchy id, controllers, the group's path from the hierarchy's root.
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1), group = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      // cgroup v2: mounted at /sys/fs/cgroup, or at /sys/fs/cgroup/unified beside v1 hierarchies.
      for (const char* mount : {"", "/unified"})
        left = std::min(left, hierarchyLeft(cgroupRoot + mount, group, "memory.max", "memory.current"));
    } else {
      std::istringstream names(controllers);
      for (std::string name; std::getline(names, name, ',');)
        if (name == "memory")
          left = std::min(left, hierarchyLeft(cgroupRoot + "/memory", group, "memory.limit_in_bytes",
                                              "memory.usage_in_bytes"));
    }
  }
  return left;
}

ofProcessMemory ofReadProcessMemory(pid_t pid, const char* root) {
  // proc/PID/statm, in pages: the address space, resident, shared, text, libraries, data and stack.
  char path[PATH_MAX], text[160];
  const size_t rootLength = strlen(root);
  const char* separator = rootLength > 0 && root[rootLength - 1] == '/' ? "" : "/";
  if (pid == 0)
    snprintf(path, sizeof path, "%s%sproc/self/statm", root, separator);
  else
    snprintf(path, sizeof path, "%s%sproc/%d/statm", root, separator, int(pid));
  unsigned long long addressSpace = 0, resident = 0, shared, code, library, data = 0;
  ofProcessMemory memory;
  const bool counted = readSystemFile(path, text, sizeof text) &&
                       sscanf(text, "%llu %llu %llu %llu %llu %llu", &addressSpace, &resident, &shared, &code,
                              &library, &data) == 6;
  if (!counted) return memory;
  const size_t page = pageSize();
  memory.addressSpace = ofSaturatingProduct(size_t(addressSpace), page);
  memory.resident = ofSaturatingProduct(size_t(resident), page);
  memory.data = ofSaturatingProduct(size_t(data), page);
  return memory;
}

size_t ofAvailableMemory(const std::string& root) {
  const ofProcessMemory held = ofReadProcessMemory(0, root.c_str());
  // The kernel does not enforce the resident-set limit; it is honoured here all the same,
  // as the one limit that speaks of physical memory.
  return std::min({systemAvailable(root), ofCgroupMemoryLeft(root), leftUnder(RLIMIT_AS, held.addressSpace),
                   leftUnder(RLIMIT_DATA, held.data), leftUnder(RLIMIT_RSS, held.resident)});
}
