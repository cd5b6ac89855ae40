#include "childConfinement.h"

#include "childWork.h"
#include "ofPictureHeap.h"
#include "ofSanitizer.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Moves the channel and the work socket to their numbers, points standard input and output
// (and, unless a sanitizer reports there, standard error) at /dev/null, and closes every
// other descriptor the program had open: the X connection, the decoder's files.
static bool gatherDescriptors(int channel, int workSocket) {
  if (dup2(channel, childChannelFd) < 0 || dup2(workSocket, childWorkSocketFd) < 0) return false;
  const int nothing = open("/dev/null", O_RDWR);
  if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(nothing, STDOUT_FILENO) < 0) return false;
#if !defined(OF_ADDRESS_SANITIZER)
  if (dup2(nothing, STDERR_FILENO) < 0) return false;
#endif
  return close_range(childWorkSocketFd + 1, ~0U, 0) == 0;
}

// A crash leaves no core file of a picture someone else chose, and no process of the same
// user may read the child's memory.
static bool forbidCoreDumps() {
  const rlimit none = {0, 0};
  return setrlimit(RLIMIT_CORE, &none) == 0 && prctl(PR_SET_DUMPABLE, 0) == 0;
}

// glibc's type of a resource's name, as prlimit takes it.
using Resource = decltype(RLIMIT_AS);

static bool setLimit(pid_t pid, Resource resource, rlim_t soft, rlim_t hard) {
  const rlimit limit = {soft, hard};
  return prlimit(pid, resource, &limit, nullptr) == 0;
}

bool limitChild(pid_t pid, const ofDecodeLimits& limits, size_t startingAddressSpace, double cpuSecondsUsed) {
  // Processor time: SIGXCPU at the deadline, SIGKILL a second later if it is caught.
  const rlim_t seconds = rlim_t(std::ceil(cpuSecondsUsed + limits.seconds));
  if (!setLimit(pid, RLIMIT_CPU, seconds, seconds + 1)) return false;
#if defined(OF_ADDRESS_SANITIZER)
  // AddressSanitizer reserves terabytes of address space for its shadow, so no limit on it
  // can tell a runaway decode from the sanitizer's own; the parent watches the child's
  // resident memory instead (childWatch.cpp).
  (void)startingAddressSpace;
  return true;
#else
  // The child starts with the program's address space; the decode may take
  // limits.memoryBytes more.
  if (startingAddressSpace == 0) return false;
  const rlim_t addressSpace = rlim_t(startingAddressSpace + limits.memoryBytes);
  return setLimit(pid, RLIMIT_AS, addressSpace, addressSpace);
#endif
}

// The child's heap, with what it inherited given back, made ready and fitted to its work.
// Under AddressSanitizer the heap is the sanitizer's, left as it is, and no address-space
// limit is set.
#if defined(OF_ADDRESS_SANITIZER)
static size_t prepareHeap() { return 0; }
void makeChildHeapReady(size_t) {}
void fitChildHeap(size_t) {}
#else
static size_t prepareHeap() { return ofPrepareChildPictureHeap(); }
void makeChildHeapReady(size_t readyBytes) { ofMakeChildPictureHeapReady(readyBytes); }
void fitChildHeap(size_t memoryBytes) { ofFitChildPictureHeap(memoryBytes); }
#endif

// Adds a rule for a call by name; a name this architecture does not have is skipped.
static bool allow(scmp_filter_ctx filter, const char* name, unsigned conditions = 0,
                  const scmp_arg_cmp* conditionList = nullptr) {
  const int call = seccomp_syscall_resolve_name(name);
  if (call == __NR_SCMP_ERROR) return true;
  return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, conditions, conditionList) == 0;
}

static bool allowAll(scmp_filter_ctx filter, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (!allow(filter, name)) return false;
  return true;
}

// The filter's code, compiled once in the program: libseccomp's compiler allocates and
// takes a millisecond, which every child would spend again. The compiled filter holds a
// stand-in where the child's own pid goes; the child puts its pid there and loads it.
static std::vector<sock_filter> compiledFilter;
static const scmp_datum_t pidStandIn = 0x7ffffff1;  // above any pid (the kernel's limit is 2^22)

// What a decoder needs: read files, map and free memory, write to its parent, exit. Nothing
// else: no file opened for writing, no socket, no new process or program, no signal to
// another process. Any other call kills the child.
static bool addRules(scmp_filter_ctx filter) {
  const scmp_datum_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_TMPFILE;
  const scmp_datum_t executable = PROT_EXEC;
  const scmp_arg_cmp openForReading[] = {SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)};
  const scmp_arg_cmp openatForReading[] = {SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)};
  const scmp_arg_cmp notExecutable[] = {SCMP_A2(SCMP_CMP_MASKED_EQ, executable, 0)};
  const scmp_arg_cmp toSelf[] = {SCMP_A0(SCMP_CMP_EQ, pidStandIn)};
  const scmp_arg_cmp onlyReading[] = {SCMP_A2(SCMP_CMP_EQ, 0)};  // prlimit64 without a new limit
  bool ok = allowAll(filter, {"read", "readv", "pread64", "lseek", "close", "fstat", "newfstatat", "statx", "stat",
                              "lstat", "brk", "munmap", "mremap", "madvise", "futex", "clock_gettime",
                              "gettimeofday", "getpid", "gettid", "readlink", "readlinkat", "rt_sigprocmask", "rt_sigaction", "rt_sigreturn",
                              "sigaltstack", "getrlimit", "sysinfo", "sched_yield", "poll", "ppoll", "exit", "exit_group"});
  ok = ok && allow(filter, "open", 1, openForReading) && allow(filter, "openat", 1, openatForReading);
  ok = ok && allow(filter, "mmap", 1, notExecutable) && allow(filter, "mprotect", 1, notExecutable);
  // An abort signals the process itself.
  ok = ok && allow(filter, "tgkill", 1, toSelf) && allow(filter, "kill", 1, toSelf);
  ok = ok && allow(filter, "prlimit64", 1, onlyReading);
  // Whether a descriptor is a terminal, which the C library and a sanitizer's report ask.
  const scmp_arg_cmp terminalQuery[] = {SCMP_A1(SCMP_CMP_EQ, TCGETS)};
  ok = ok && allow(filter, "ioctl", 1, terminalQuery);
  // A descriptor's flags, read or marked close-on-exec.
  for (const int command : {F_GETFD, F_SETFD, F_GETFL}) {
    const scmp_arg_cmp flagsOnly[] = {SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command))};
    ok = ok && allow(filter, "fcntl", 1, flagsOnly);
  }
  // Writes reach the parent's channel, and standard output and error (nothing, or the
  // sanitizer's reports); the pixels' pages go into the channel.
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO, childChannelFd}) {
    const scmp_arg_cmp toFd[] = {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(fd))};
    ok = ok && allow(filter, "write", 1, toFd) && allow(filter, "writev", 1, toFd);
  }
  const scmp_arg_cmp toChannel[] = {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(childChannelFd))};
  return ok && allow(filter, "vmsplice", 1, toChannel);
}

bool prepareDecodingFilter() {
  if (!compiledFilter.empty()) return true;
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (filter == nullptr) return false;
  // libseccomp writes the compiled code to a descriptor: a pipe holds it whole.
  int code[2] = {-1, -1};
  bool ok = addRules(filter) && pipe2(code, O_CLOEXEC) == 0 && seccomp_export_bpf(filter, code[1]) == 0;
  seccomp_release(filter);
  if (code[1] >= 0) close(code[1]);
  sock_filter instruction;
  while (ok && read(code[0], &instruction, sizeof instruction) == ssize_t(sizeof instruction))
    compiledFilter.push_back(instruction);
  if (code[0] >= 0) close(code[0]);
  if (!ok) compiledFilter.clear();
  return !compiledFilter.empty();
}

// Loads the compiled filter with the child's own pid in it.
static bool loadFilter() {
  const uint32_t self = uint32_t(getpid());
  for (sock_filter& instruction : compiledFilter)
    if (BPF_CLASS(instruction.code) == BPF_JMP && instruction.k == pidStandIn) instruction.k = self;
  const sock_fprog program = {static_cast<unsigned short>(compiledFilter.size()), compiledFilter.data()};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool confineChild(int channel, int workSocket, size_t& startingAddressSpace) {
  if (!gatherDescriptors(channel, workSocket) || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !forbidCoreDumps())
    return false;
  startingAddressSpace = prepareHeap();
  return loadFilter();
}
