// A raw GLUT frame loop drawing one textured quad over the window as fast as it can,
// the floor for the viewer's own loop. Prints frames per second after the given seconds.
// With "fullscreen" it covers the screen, as the viewer does after its f key.
//   raw_glut_loop picture.jpg seconds [fullscreen]

#include <FreeImage.h>
#include <GL/freeglut.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

static GLuint texture;
static int textureW, textureH;
static int frames = 0;
static double seconds = 3;
static std::chrono::steady_clock::time_point start;
static int windowW = 1024, windowH = 768;

static void reshape(int w, int h) {
  windowW = w, windowH = h;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1024, 768, 0, -1, 1);
}

static void display() {
  glViewport(0, 0, windowW, windowH);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(float(textureW), 0), glVertex2f(1024, 0);
  glTexCoord2f(float(textureW), float(textureH)), glVertex2f(1024, 768);
  glTexCoord2f(0, float(textureH)), glVertex2f(0, 768);
  glEnd();
  glDisable(GL_TEXTURE_RECTANGLE_ARB);
  glutSwapBuffers();
  // Counted from the first frame, as the viewer's loop is.
  if (frames++ == 0) start = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (elapsed >= seconds) {
    printf("%.1f\n", (frames - 1) / elapsed);
    exit(0);
  }
}

static void idle() {
  glutPostRedisplay();
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  seconds = atof(argv[2]);
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
  glutInitWindowSize(1024, 768);
  glutCreateWindow("");
  reshape(1024, 768);
  if (argc == 4) glutFullScreen();
  FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(argv[1], 0), argv[1], 0);
  if (bitmap == nullptr) return 1;
  textureW = int(FreeImage_GetWidth(bitmap));
  textureH = int(FreeImage_GetHeight(bitmap));
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGB, textureW, textureH, 0, GL_BGR, GL_UNSIGNED_BYTE,
               FreeImage_GetBits(bitmap));
  FreeImage_Unload(bitmap);
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutIdleFunc(idle);
  glutMainLoop();
}
