// Where a viewer's start goes, seen from inside without changing it: preloaded
// (LD_PRELOAD) into vitrine or the reference program, it wraps the library calls that
// start each phase and, at the first buffer swap, writes one line of milliseconds:
//   exec+link window freeimage-start header decode convert copy storage upload between first-frame total
// exec+link runs from the launch time given in PHASE_PROBE_LAUNCH_NS (date +%s%N) to
// the first constructor; "between" is the time spent between the wrapped calls from the
// window's creation to the last upload (our own passes, such as the red-blue exchange,
// and allocation); first-frame runs from the last upload to the end of the first swap.
// The line goes to the file named by PHASE_PROBE_OUT, appended; then the program ends.

#include <FreeImage.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double nowMs() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

enum Phase { window, freeimageStart, header, decode, convert, copy, storage, upload, phases };
const char* const names[phases] = {"window", "freeimage-start", "header", "decode", "convert", "copy", "storage", "upload"};

struct Probe {
  double launched = 0, started = 0, windowStart = 0, lastUpload = 0;
  double spent[phases] = {};
  bool reported = false;
} probe;

__attribute__((constructor)) void start() {
  probe.started = nowMs();
  const char* launch = getenv("PHASE_PROBE_LAUNCH_NS");
  probe.launched = launch != nullptr ? double(strtoull(launch, nullptr, 10)) / 1e6 : probe.started;
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Times one call into the library beneath, charging it to a phase.
template <class Call>
auto timed(Phase phase, Call call) {
  const double before = nowMs();
  auto result = call();
  probe.spent[phase] += nowMs() - before;
  return result;
}

void report() {
  const double end = nowMs();
  if (FILE* out = fopen(getenv("PHASE_PROBE_OUT") != nullptr ? getenv("PHASE_PROBE_OUT") : "/dev/stderr", "a")) {
    double wrapped = 0;
    for (int p = freeimageStart; p < phases; p++) wrapped += probe.spent[p];
    fprintf(out, "%.2f", probe.started - probe.launched);
    for (int p = 0; p < phases; p++) fprintf(out, " %.2f", probe.spent[p]);
    fprintf(out, " %.2f %.2f %.2f\n", probe.lastUpload - (probe.windowStart + probe.spent[window]) - wrapped,
            end - probe.lastUpload, end - probe.launched);
    fclose(out);
  }
}

}  // namespace

extern "C" {

int glutCreateWindow(const char* title) {
  probe.windowStart = nowMs();
  return timed(window, [&] { return next<int (*)(const char*)>("glutCreateWindow")(title); });
}

void FreeImage_Initialise(BOOL loadLocalPluginsOnly) {
  timed(freeimageStart, [&] {
    next<void (*)(BOOL)>("FreeImage_Initialise")(loadLocalPluginsOnly);
    return 0;
  });
}

FIBITMAP* FreeImage_Load(FREE_IMAGE_FORMAT format, const char* path, int flags) {
  return timed((flags & FIF_LOAD_NOPIXELS) != 0 ? header : decode, [&] {
    return next<FIBITMAP* (*)(FREE_IMAGE_FORMAT, const char*, int)>("FreeImage_Load")(format, path, flags);
  });
}

FIBITMAP* FreeImage_ConvertTo24Bits(FIBITMAP* bitmap) {
  return timed(convert, [&] { return next<FIBITMAP* (*)(FIBITMAP*)>("FreeImage_ConvertTo24Bits")(bitmap); });
}

void FreeImage_ConvertToRawBits(BYTE* bits, FIBITMAP* bitmap, int pitch, unsigned bpp, unsigned red, unsigned green,
                                unsigned blue, BOOL topdown) {
  timed(copy, [&] {
    next<void (*)(BYTE*, FIBITMAP*, int, unsigned, unsigned, unsigned, unsigned, BOOL)>("FreeImage_ConvertToRawBits")(
        bits, bitmap, pitch, bpp, red, green, blue, topdown);
    return 0;
  });
}

void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                  GLenum type, const void* pixels) {
  timed(pixels != nullptr ? upload : storage, [&] {
    next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D")(
        target, level, internal, w, h, border, format, type, pixels);
    return 0;
  });
  if (pixels != nullptr) probe.lastUpload = nowMs();
}

void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     const void* pixels) {
  timed(upload, [&] {
    next<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>("glTexSubImage2D")(
        target, level, x, y, w, h, format, type, pixels);
    return 0;
  });
  probe.lastUpload = nowMs();
}

void glutSwapBuffers() {
  next<void (*)()>("glutSwapBuffers")();
  if (!probe.reported) {
    probe.reported = true;
    report();
    _exit(0);
  }
}

}  // extern "C"
