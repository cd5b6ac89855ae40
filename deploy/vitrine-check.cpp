// vitrine-check [FOLDER]: says, for each of the viewer's three pictures in FOLDER (the
// installed samples by default), whether it will show and, if not, why. One line a
// picture; the exit status is 0 only when all three will show, 1 otherwise, 2 when the
// check itself cannot run. It goes through the runtime's own checks and loader, in an
// OpenGL context on the display, whose texture limit is part of the answer. With no
// display (a kiosk's check runs before its compositor starts) it checks all the rest.
// A picture that will not show leaves a white field in its place on the screen.

#include "ofImage.h"
#include "ofTexture.h"

#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

// The viewer's pictures, in the order it shows them.
static const char* const pictures[] = {"vistal3.jpg", "vistal2.jpg", "vistal1.jpg"};

// The installed samples: beside this program's folder, as the install rules put them.
static std::string samplesFolder() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return VITRINE_SAMPLES_FROM_BIN;
  std::string folder(self, size_t(length));
  return folder.substr(0, folder.find_last_of('/')) + "/" + VITRINE_SAMPLES_FROM_BIN;
}

static std::string megabytes(size_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  return text;
}

// Ends a picture's line with why it will not show: the check's own words.
static bool willNotShow(const ofPictureCheck& check) {
  printf("%s: will not show\n", check.whyRefused().c_str());
  return false;
}

// Checks one picture and prints its line; true when it will show. It is loaded into
// `image`, which the caller keeps while it checks the next, as the viewer holds its three
// pictures: each is judged by the memory the ones before it leave. Without a display, the
// texture limit is left out and the picture is decoded without a texture.
static bool checkPicture(const std::string& folder, const char* name, bool onDisplay, ofImage& image) {
  const std::string path = folder + "/" + name;
  printf("%s: ", name);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    printf("%s: will not show\n", errno == ENOENT ? "missing" : strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    printf("not a regular file: will not show\n");
    return false;
  }
  if (access(path.c_str(), R_OK) != 0) {
    printf("not readable (%s): will not show\n", strerror(errno));
    return false;
  }
  const ofPictureCheck check = ofCheckPicture(path, onDisplay);
  printf("found, regular file, ");
  if (!check.formatReadable) return willNotShow(check);
  const char* const format = FreeImage_GetFormatFromFIF(check.format);
  printf("%s", format);
  if (check.pastBudget) {
    if (check.header == ofHeaderReading::refused) {
      printf(", ");
      return willNotShow(check);
    }
    printf(", the %s's %s run past what a header may take", format, ofWalkedParts(check.format));
  }
  if (!check.structureSound || check.header == ofHeaderReading::refused) {
    printf(", ");
    return willNotShow(check);
  }
  if (check.sized()) {
    printf(" %ux%u %u-bit", check.shape.width, check.shape.height, check.shape.bitsPerPixel);
    if (check.shape.orientation != 1) printf(", turned by its orientation tag");
    if (!check.plausible) {
      printf(", ");
      return willNotShow(check);
    }
    if (!onDisplay) {
      printf(", textures not checked (no display)");
    } else if (check.shownWidth == 0) {
      printf(", ");
      return willNotShow(check);
    } else if (check.scaledToFit) {
      printf(", shown scaled to %ux%u (this display's textures hold %d pixels a side)",
             check.scaledForMemory ? check.texturesFitWidth : check.shownWidth,
             check.scaledForMemory ? check.texturesFitHeight : check.shownHeight, check.largestTextureSide);
    } else {
      printf(", fits this display's textures (%d pixels a side)", check.largestTextureSide);
    }
    if (check.needBytes > check.availableBytes) {
      printf(", ");
      return willNotShow(check);
    }
    if (check.scaledForMemory) printf(", %s", check.howScaledForMemory().c_str());
    printf(", its load needs %s of %s available", megabytes(check.needBytes).c_str(),
           megabytes(check.availableBytes).c_str());
  } else {
    printf(", size known only once decoded");
  }

  image.setUseTexture(onDisplay);
  const auto start = std::chrono::steady_clock::now();
  const bool loaded = image.loadImage(path);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!loaded) {
    // The decoder runs confined in a child of its own: how that child ended says why.
    printf(", %s (%.0f ms): will not show\n", ofDescribeDecode(ofLastDecode()).c_str(), ms);
    return false;
  }
  printf(", decoded in %.0f ms", ms);
  const std::string colours = ofDescribeColours(ofLastDecode());
  if (!colours.empty()) printf(", %s", colours.c_str());
  printf(": shows\n");
  return true;
}

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    fprintf(stderr, "usage: vitrine-check [FOLDER]\n");
    return 2;
  }
  std::string folder = argc == 2 ? argv[1] : samplesFolder();
  // A relative folder is taken from where the check runs, as an operator means it: the
  // loader looks a relative name up in the viewer's data folder instead.
  char here[PATH_MAX];
  if (folder[0] != '/' && getcwd(here, sizeof here) != nullptr) folder = std::string(here) + "/" + folder;
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    fprintf(stderr, "vitrine-check: %s is not a folder\n", folder.c_str());
    return 2;
  }
  // Held open while GLUT opens its own connection: an X server may reset when its last
  // client leaves, and refuse connections while it does.
  Display* display = XOpenDisplay(nullptr);
  const bool onDisplay = display != nullptr;
  if (onDisplay) {
    // A small window, for the OpenGL context the limits are read from.
    int glutArgc = 1;
    char name[] = "vitrine-check";
    char* glutArgv[] = {name, nullptr};
    glutInit(&glutArgc, glutArgv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(1, 1);
    glutCreateWindow(name);
    XCloseDisplay(display);
  }

  printf("pictures in %s%s\n", folder.c_str(),
         onDisplay ? "" : " (no display: the texture limit is checked by the viewer when it starts)");
  bool allShow = true;
  ofImage shown[3];
  for (int i = 0; i < 3; i++) allShow = checkPicture(folder, pictures[i], onDisplay, shown[i]) && allShow;
  if (!allShow) printf("a picture that will not show leaves a white field in its place\n");
  return allShow ? 0 : 1;
}
