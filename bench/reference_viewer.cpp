// The least a viewer must do to show the first of three pictures: open a GLUT window,
// decode all three with FreeImage, upload each into a texture, draw the first once
// stretched over the window and swap. Then it waits to be ended.
//   reference_viewer first.jpg second.jpg third.jpg

#include <FreeImage.h>
#include <GL/freeglut.h>
#include <GL/glext.h>

#include <cstdio>

static GLuint textures[3];

static void display() {
  glViewport(0, 0, 1024, 768);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1024, 768, 0, -1, 1);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, textures[0]);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_HEIGHT, &h);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(float(w), 0), glVertex2f(1024, 0);
  glTexCoord2f(float(w), float(h)), glVertex2f(1024, 768);
  glTexCoord2f(0, float(h)), glVertex2f(0, 768);
  glEnd();
  glutSwapBuffers();
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(1024, 768);
  glutCreateWindow("");
  glGenTextures(3, textures);
  for (int i = 0; i < 3; i++) {
    FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(argv[i + 1], 0), argv[i + 1], 0);
    if (bitmap == nullptr) return 1;
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, textures[i]);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // FreeImage's rows are bottom-up in blue-green-red order: upload them as they are.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGB, int(FreeImage_GetWidth(bitmap)), int(FreeImage_GetHeight(bitmap)), 0,
                 GL_BGR, GL_UNSIGNED_BYTE, FreeImage_GetBits(bitmap));
    FreeImage_Unload(bitmap);
  }
  glutDisplayFunc(display);
  glutMainLoop();
}
