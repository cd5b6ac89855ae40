// Times a program from its start to the first frame that shows a given colour at a point
// of the screen, watching the screen from outside. Prints the milliseconds and the
// program's peak resident memory so far (KiB), then ends the program.
//   first_frame_probe X Y R G B -- program [arguments]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 8 || strcmp(argv[6], "--") != 0) {
    fprintf(stderr, "usage: first_frame_probe X Y R G B -- program [arguments]\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]);
  const int want[3] = {atoi(argv[3]), atoi(argv[4]), atoi(argv[5])};
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window root = DefaultRootWindow(display);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[7], argv + 7);
    _exit(127);
  }

  double millis = -1;
  for (;;) {
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > 60000) break;
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int seen[3] = {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
    if (abs(seen[0] - want[0]) <= 10 && abs(seen[1] - want[1]) <= 10 && abs(seen[2] - want[2]) <= 10) {
      millis = elapsed;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  long peakKiB = -1;
  char statusPath[64];
  snprintf(statusPath, sizeof statusPath, "/proc/%d/status", int(pid));
  if (FILE* status = fopen(statusPath, "r")) {
    char line[256];
    while (fgets(line, sizeof line, status) != nullptr)
      if (sscanf(line, "VmHWM: %ld", &peakKiB) == 1) break;
    fclose(status);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // Let the window go before the next run starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  printf("%.1f %ld\n", millis, peakKiB);
  return millis < 0 ? 1 : 0;
}
