// An empty GLUT and OpenGL program: a 1024x768 window and one cleared frame. Prints its
// peak resident memory (KiB), the base the viewer's memory is compared with.

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

static void display() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
  glFinish();
  long peakKiB = -1;
  if (FILE* status = fopen("/proc/self/status", "r")) {
    char line[256];
    while (fgets(line, sizeof line, status) != nullptr)
      if (sscanf(line, "VmHWM: %ld", &peakKiB) == 1) break;
    fclose(status);
  }
  printf("%ld\n", peakKiB);
  exit(0);
}

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
  glutInitWindowSize(1024, 768);
  glutCreateWindow("");
  glutDisplayFunc(display);
  glutMainLoop();
}
