// apply_system_call_filter LIST -- COMMAND...: runs COMMAND under a seccomp filter that
// allows the system calls named in the file LIST (one a line) and fails every other with
// EPERM, as systemd's SystemCallFilter= with SystemCallErrorNumber=EPERM does for a
// service: the filter holds for COMMAND and everything it starts.
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[2], "--") != 0) {
    fprintf(stderr, "usage: apply_system_call_filter LIST -- COMMAND...\n");
    return 2;
  }
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  std::ifstream names(argv[1]);
  int allowed = 0;
  for (std::string name; filter != nullptr && std::getline(names, name);) {
    const int call = seccomp_syscall_resolve_name(name.c_str());
    if (call == __NR_SCMP_ERROR) continue;  // not a call of this architecture
    if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0) return 2;
    allowed++;
  }
  if (filter == nullptr || allowed == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || seccomp_load(filter) != 0) {
    fprintf(stderr, "apply_system_call_filter: no filter from %s\n", argv[1]);
    return 2;
  }
  seccomp_release(filter);
  execv(argv[3], argv + 3);
  fprintf(stderr, "apply_system_call_filter: cannot run %s: %s\n", argv[3], strerror(errno));
  return 127;
}
