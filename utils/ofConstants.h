// Constants shared by the whole runtime, and the OpenGL headers every module draws with.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

// Log levels: a level is a plain int; these five have a prefix of their own.
enum {
  OF_LOG_VERBOSE = 0,
  OF_LOG_NOTICE = 1,
  OF_LOG_WARNING = 2,
  OF_LOG_ERROR = 3,
  OF_LOG_FATAL_ERROR = 4,
};

// Window modes.
enum {
  OF_MODE_WINDOWED = 0,
  OF_MODE_FULLSCREEN = 1,
  OF_MODE_GAME = 2,
};

// Rect modes: whether a drawing position names a rectangle's top-left corner or its centre.
enum {
  OF_RECT_CORNER = 0,
  OF_RECT_CENTER = 1,
};

// Image types of a decoded picture.
enum {
  OF_IMAGE_TYPE_GREY = 0,
  OF_IMAGE_TYPE_RGB = 1,
  OF_IMAGE_TYPE_RGBA = 2,
  OF_IMAGE_TYPE_NONE = 3,
};

// Escape ends the program; special keys arrive with this bit set so they never collide with characters.
enum {
  OF_KEY_ESC = 27,
  OF_KEY_MODIFIER = 0x100,
};
