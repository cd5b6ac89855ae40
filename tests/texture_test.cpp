// Textures on both kinds of storage: rectangle textures where OpenGL offers them and
// power-of-two 2D textures otherwise. The suite also runs with Mesa told to hide
// GL_ARB_texture_rectangle, where every texture falls back to power-of-two storage.

#include "footprint/pictureFootprint.h"
#include "gl_test.h"
#include "ofAppRunner.h"
#include "ofAvailableMemory.h"
#include "ofGraphics.h"
#include "ofPictureHeap.h"
#include "ofTexture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

// Needs a current OpenGL context, since glGetString has no list to give without one.
// gluCheckExtension matches whole names, so a longer name that merely contains this one does not
// count.
static bool rectangleTexturesOffered() {
  return gluCheckExtension(reinterpret_cast<const GLubyte*>("GL_ARB_texture_rectangle"), glGetString(GL_EXTENSIONS));
}

// Whether a texture asked to use rectangles gets them here.
static bool rectanglesHere(bool useRectangle) {
  // Where the extension is hidden this is false even for a test that asked for rectangles, and
  // that test then follows its power-of-two expectations.
  return useRectangle && rectangleTexturesOffered();
}

struct StorageSize {
  int w, h;
};

// Asks OpenGL for the size of level 0 instead of trusting the numbers in texData, so the two can
// be compared. It leaves the texture bound to its target, which later parameter queries can build
// on.
static StorageSize storageOf(const ofTexture& tex) {
  StorageSize size{};
  glBindTexture(tex.texData.textureTarget, tex.texData.textureID);
  glGetTexLevelParameteriv(tex.texData.textureTarget, 0, GL_TEXTURE_WIDTH, &size.w);
  glGetTexLevelParameteriv(tex.texData.textureTarget, 0, GL_TEXTURE_HEIGHT, &size.h);
  return size;
}

// What one draw sent to OpenGL: the quad's corners in window pixels from the top-left,
// and their texture coordinates, caught with OpenGL's feedback mode.
struct DrawnVertex {
  float x, y, s, t;
};

// In feedback mode OpenGL rasterises nothing and writes the transformed, clipped primitives to the
// buffer instead. The buffer has to be registered before the mode is entered and must live until
// the mode is left, which is when the number of values written is returned.
static std::vector<DrawnVertex> feedbackOf(const std::function<void()>& draw) {
  // A quad that arrives as one polygon takes 2 + 4 * 11 = 46 values, so there is ample room. An
  // overflow would make glRenderMode return a negative count, and the loop below would then yield
  // no vertices.
  std::vector<GLfloat> buffer(4096);
  glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  const GLint count = glRenderMode(GL_RENDER);
  std::vector<DrawnVertex> vertices;
  // Each vertex: x, y, z, then colour (4) and texture coordinate (4).
  for (GLint i = 0; i < count;) {
    const GLint token = GLint(buffer[size_t(i++)]);
    // Other values are stepped over one at a time until a polygon token turns up.
    if (token != GL_POLYGON_TOKEN) continue;
    const GLint n = GLint(buffer[size_t(i++)]);
    for (GLint v = 0; v < n; v++, i += 11) {
      const GLfloat* f = &buffer[size_t(i)];
      // OpenGL counts window rows from the bottom, so y is turned over: in a window 768 high, 748
      // becomes 20. The colour fills f[3] to f[6], which puts s and t at f[7] and f[8].
      vertices.push_back({f[0], float(ofGetHeight()) - f[1], f[7], f[8]});
    }
  }
  return vertices;
}

// The bounds of the drawn quad and of its texture coordinates.
struct Drawn {
  // Each minimum starts huge and each maximum hugely negative, so the first vertex replaces them
  // all. If nothing was drawn they stay that way, and a position check fails instead of passing on
  // zeros.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  float s0 = 1e9f, t0 = 1e9f, s1 = -1e9f, t1 = -1e9f;
  // Texture coordinates at the quad's top-left corner.
  float topLeftS = 0, topLeftT = 0;
};

// Takes two passes, because the top-left corner can be recognised only when both minima are known.
static Drawn boundsOf(const std::vector<DrawnVertex>& vertices) {
  Drawn d;
  for (const DrawnVertex& v : vertices) {
    d.x0 = std::min(d.x0, v.x), d.x1 = std::max(d.x1, v.x);
    d.y0 = std::min(d.y0, v.y), d.y1 = std::max(d.y1, v.y);
    d.s0 = std::min(d.s0, v.s), d.s1 = std::max(d.s1, v.s);
    d.t0 = std::min(d.t0, v.t), d.t1 = std::max(d.t1, v.t);
  }
  // Exact comparison works here, since x0 and y0 are copies of vertex values. It relies on an
  // upright quad, where a single corner holds both minima; for a rotated one the top-left
  // coordinates would stay 0.
  for (const DrawnVertex& v : vertices)
    if (v.x == d.x0 && v.y == d.y0) d.topLeftS = v.s, d.topLeftT = v.t;
  return d;
}

// Goes through the ofBaseDraws interface with an explicit size. Feedback returns clipped shapes,
// so the quad has to lie inside the window for its real corners to come back.
static Drawn drawnBy(ofBaseDraws& drawable, float x, float y, float w, float h) {
  return boundsOf(feedbackOf([&] { drawable.draw(x, y, w, h); }));
}

// A texture of w by h RGB texels whose four quadrants are red, green, blue and white
// (top-left, top-right, bottom-left, bottom-right; the first row uploaded is the top).
static std::vector<unsigned char> quadrantPixels(int w, int h) {
  std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Rows are packed without padding: with w = 8, texel (5, 2) starts at byte (2 * 8 + 5) * 3 =
      // 63.
      unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      // In an 8x8 picture, texel (5, 2) is right but not bottom, which gives (0, 255, 0), green.
      const bool right = x >= w / 2, bottom = y >= h / 2;
      p[0] = right == bottom ? 255 : 0;  // red at top-left, white at bottom-right
      p[1] = right ? 255 : 0;
      p[2] = bottom ? 255 : 0;
    }
  return rgb;
}

static const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

// The parameter is what a test asks for, and rectangles() is what it will get. Allocations
// therefore pass useRectangle(), while expectations branch on rectangles().
class Texture : public GlTest, public ::testing::WithParamInterface<bool> {
protected:
  bool useRectangle() const { return GetParam(); }
  bool rectangles() const { return rectanglesHere(useRectangle()); }
};

// Guards the run with the extension hidden: if Mesa ignored the override, the fallback would go
// untested while everything still passed. With no override set, the extension has to be offered,
// so a driver without it fails here.
TEST_F(GlTest, MesaHidesRectangleTexturesWhenToldTo) {
  const char* override = getenv("MESA_EXTENSION_OVERRIDE");
  const bool hidden = override != nullptr && strstr(override, "-GL_ARB_texture_rectangle") != nullptr;
  EXPECT_EQ(rectangleTexturesOffered(), !hidden);
}

TEST_P(Texture, AllocateMakesStorageOfTheRightKindAndSize) {
  ofTexture tex;
  tex.allocate(1024, 768, GL_RGB, useRectangle());
  const ofTextureData& d = tex.texData;
  EXPECT_TRUE(tex.bAllocated());
  EXPECT_NE(d.textureID, 0u);
  EXPECT_EQ(d.width, 1024);
  EXPECT_EQ(d.height, 768);
  EXPECT_EQ(d.glTypeInternal, GL_RGB);
  EXPECT_EQ(d.glType, GL_LUMINANCE) << "byte storage is made without data; the first upload sets the format";
  EXPECT_EQ(d.pixelType, GL_UNSIGNED_BYTE);
  EXPECT_FALSE(d.bFlipTexture);
  if (rectangles()) {
    EXPECT_EQ(d.textureTarget, GL_TEXTURE_RECTANGLE_ARB);
    // A rectangle texture takes any size and is addressed in texels, so the storage and the far
    // coordinates both equal the requested size.
    EXPECT_EQ(d.tex_w, 1024);
    EXPECT_EQ(d.tex_h, 768);
    EXPECT_EQ(d.tex_t, 1024);
    EXPECT_EQ(d.tex_u, 768);
  } else {
    EXPECT_EQ(d.textureTarget, GL_TEXTURE_2D);
    // Here 768 is rounded up to 1024 while height keeps the 768 asked for. Before an upload the
    // coordinates span the whole storage, hence 1.0 both ways.
    EXPECT_EQ(d.tex_w, 1024);
    EXPECT_EQ(d.tex_h, 1024);
    EXPECT_EQ(d.tex_t, 1.0f);
    EXPECT_EQ(d.tex_u, 1.0f);
  }
  const StorageSize storage = storageOf(tex);
  EXPECT_EQ(storage.w, int(d.tex_w));
  EXPECT_EQ(storage.h, int(d.tex_h));
  GLint filter = 0, wrap = 0;
  // These queries act on the bound texture, which is still this one because storageOf() has just
  // bound it.
  glGetTexParameteriv(d.textureTarget, GL_TEXTURE_MIN_FILTER, &filter);
  glGetTexParameteriv(d.textureTarget, GL_TEXTURE_WRAP_T, &wrap);
  EXPECT_EQ(filter, GL_LINEAR);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  EXPECT_FALSE(glIsEnabled(GLenum(d.textureTarget))) << "the target is left disabled";
}

TEST_P(Texture, UploadSetsSizesFormatAndTextureCoordinates) {
  // On power-of-two storage the coordinates are image size over storage size: 800 / 1024 = 0.78125
  // and 600 / 1024 = 0.5859375. The last case uploads less than was allocated, so the sizes and
  // coordinates have to follow the upload, not the allocation.
  const struct {
    int allocW, allocH, w, h;
    float potT, potU;  // on power-of-two storage
  } cases[] = {{1024, 768, 1024, 768, 1.0f, 0.75f}, {800, 600, 800, 600, 0.78125f, 0.5859375f},
               {800, 600, 700, 500, 700 / 1024.0f, 500 / 1024.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " into " << c.allocW << "x" << c.allocH);
    ofTexture tex;
    tex.allocate(c.allocW, c.allocH, GL_RGB, useRectangle());
    const std::vector<unsigned char> pixels(size_t(c.w) * size_t(c.h) * 3, 128);
    tex.loadData(const_cast<unsigned char*>(pixels.data()), c.w, c.h, GL_RGB);

    EXPECT_EQ(tex.getWidth(), c.w);
    EXPECT_EQ(tex.getHeight(), c.h);
    EXPECT_EQ(tex.texData.glType, GL_RGB);
    // Exact equality is fair, because dividing by a power of two leaves no rounding error in a
    // float.
    EXPECT_EQ(tex.texData.tex_t, rectangles() ? float(c.w) : c.potT);
    EXPECT_EQ(tex.texData.tex_u, rectangles() ? float(c.h) : c.potU);
  }
}

TEST_P(Texture, DrawSendsAQuadWithTheImagesTextureCoordinates) {
  ofTexture tex;
  tex.allocate(1024, 768, GL_RGB, useRectangle());
  const std::vector<unsigned char> pixels(1024 * 768 * 3, 0);
  tex.loadData(const_cast<unsigned char*>(pixels.data()), 1024, 768, GL_RGB);

  const Drawn d = drawnBy(tex, 0, 0, 1024, 768);
  EXPECT_NEAR(d.x0, 0, 1e-3);
  EXPECT_NEAR(d.y0, 0, 1e-3);
  EXPECT_NEAR(d.x1, 1024, 1e-3);
  EXPECT_NEAR(d.y1, 768, 1e-3);
  if (rectangles()) {
    // Rectangle textures are addressed in texels and never inset.
    EXPECT_FLOAT_EQ(d.s0, 0);
    EXPECT_FLOAT_EQ(d.t0, 0);
    EXPECT_FLOAT_EQ(d.s1, 1024);
    EXPECT_FLOAT_EQ(d.t1, 768);
  } else {
    // One texel in from every edge of the 1024x1024 storage.
    EXPECT_FLOAT_EQ(d.s0, 0.0009765625f);
    EXPECT_FLOAT_EQ(d.t0, 0.0009765625f);
    EXPECT_FLOAT_EQ(d.s1, 0.9990234375f);
    // The far edge is that of the image, not of the storage: 768 / 1024 less one texel is 767 /
    // 1024 = 0.7490234375.
    EXPECT_FLOAT_EQ(d.t1, 0.7490234375f);

    // Without the inset the same draw runs from 0 to 768 / 1024 = 0.75 in t, which shows that the
    // offsets above come from this setting.
    ofDisableTextureEdgeHack();
    const Drawn plain = drawnBy(tex, 0, 0, 1024, 768);
    EXPECT_FLOAT_EQ(plain.s0, 0);
    EXPECT_FLOAT_EQ(plain.t1, 0.75f);
  }
  EXPECT_FLOAT_EQ(d.topLeftS, d.s0) << "the first row uploaded is drawn at the top";
  EXPECT_FLOAT_EQ(d.topLeftT, d.t0);
  // Pins the state a draw leaves behind. A target left enabled would put the texture on plain
  // shapes drawn next.
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_FALSE(glIsEnabled(GLenum(tex.texData.textureTarget)));
}

TEST_P(Texture, RectModeAnchorAndFlipPlaceTheQuad) {
  ofTexture tex;
  // No pixels are uploaded, since only the placement of the quad and its coordinates are checked.
  tex.allocate(40, 20, GL_RGB, useRectangle());
  // The quad is 40x20, drawn at (100, 100). Centring moves it by half its size, to (80, 90), and
  // an anchor point of (10, 5) moves it by that much, to (90, 95). The two shifts add up: 100 - 20
  // - 10 = 70 and 100 - 10 - 5 = 85.
  const struct {
    const char* name;
    int rectMode;
    int anchor;  // 0 none, 1 percent (0.5, 0.5), 2 point (10, 5)
    bool flip;
    float x0, y0, x1, y1;
    bool topRowAtTop;
  } cases[] = {
      {"corner", OF_RECT_CORNER, 0, false, 100, 100, 140, 120, true},
      {"centre", OF_RECT_CENTER, 0, false, 80, 90, 120, 110, true},
      {"anchor percent", OF_RECT_CORNER, 1, false, 80, 90, 120, 110, true},
      {"anchor point", OF_RECT_CORNER, 2, false, 90, 95, 130, 115, true},
      {"centre and anchor point", OF_RECT_CENTER, 2, false, 70, 85, 110, 105, true},
      {"flipped", OF_RECT_CORNER, 0, true, 100, 100, 140, 120, false},
      {"flip has no effect centred", OF_RECT_CENTER, 0, true, 80, 90, 120, 110, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ofSetRectMode(c.rectMode);
    // One texture serves all the cases, so an anchor left from the case before would shift this
    // one.
    tex.resetAnchor();
    if (c.anchor == 1) tex.setAnchorPercent(0.5f, 0.5f);
    if (c.anchor == 2) tex.setAnchorPoint(10, 5);
    tex.texData.bFlipTexture = c.flip;

    const Drawn d = drawnBy(tex, 100, 100, 40, 20);
    EXPECT_NEAR(d.x0, c.x0, 1e-3);
    EXPECT_NEAR(d.y0, c.y0, 1e-3);
    EXPECT_NEAR(d.x1, c.x1, 1e-3);
    EXPECT_NEAR(d.y1, c.y1, 1e-3);
    // The first row uploaded has the smallest t. Finding the largest t at the top-left corner
    // means that the picture is drawn upside down.
    EXPECT_FLOAT_EQ(d.topLeftT, c.topRowAtTop ? d.t0 : d.t1);
  }
}

TEST_P(Texture, DrawAtAPointUsesTheImageSize) {
  ofTexture tex;
  // Storage and image differ in size on purpose, so a draw that took its size from the storage
  // would measure 1024 by 1024.
  tex.allocate(1024, 1024, GL_RGB, useRectangle());
  const std::vector<unsigned char> pixels(800 * 600 * 3, 0);
  tex.loadData(const_cast<unsigned char*>(pixels.data()), 800, 600, GL_RGB);
  // Calls draw() directly, because drawnBy() passes a width and a height.
  const Drawn d = boundsOf(feedbackOf([&] { tex.draw(10, 20); }));
  EXPECT_NEAR(d.x0, 10, 1e-3);
  EXPECT_NEAR(d.y0, 20, 1e-3);
  EXPECT_NEAR(d.x1 - d.x0, 800, 1e-3);
  EXPECT_NEAR(d.y1 - d.y0, 600, 1e-3);
}

TEST_P(Texture, PixelsLandWhereRectModeAndAnchorSay) {
  ofTexture tex;
  // Eight is a power of two, so the picture fills its storage on both kinds.
  const int w = 8, h = 8;
  tex.allocate(w, h, GL_RGB, useRectangle());
  std::vector<unsigned char> pixels = quadrantPixels(w, h);
  tex.loadData(pixels.data(), w, h, GL_RGB);

  // Centring and the middle anchor each move the quad by half its size: 300 - 100 = 200 and 200 -
  // 50 = 150.
  const struct {
    const char* name;
    int rectMode;
    bool anchorPercent;
    int left, top;  // where the 200x100 quad drawn at (300, 200) lands
  } cases[] = {
      {"corner", OF_RECT_CORNER, false, 300, 200},
      {"centre", OF_RECT_CENTER, false, 200, 150},
      {"anchor at the middle", OF_RECT_CORNER, true, 200, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, or an earlier quad could be mistaken for this one: the probe below
    // the centred quad, at (200 + 100, 150 + 103) = (300, 253), lies where the corner case drew.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ofSetRectMode(c.rectMode);
    tex.resetAnchor();
    if (c.anchorPercent) tex.setAnchorPercent(0.5f, 0.5f);
    tex.draw(300, 200, 200, 100);

    // Offsets are from the quad's top-left corner. Four probes sit just inside the corners, one
    // per quadrant; the last two lie 3 pixels left of the quad and 3 below it, where the cleared
    // black must remain.
    const struct {
      int dx, dy;
      Rgb colour;
    } probes[] = {{3, 3, red}, {196, 3, green}, {3, 96, blue}, {196, 96, white}, {-3, 50, {0, 0, 0}}, {100, 103, {0, 0, 0}}};
    for (const auto& probe : probes) {
      const Rgb seen = readPixel(c.left + probe.dx, c.top + probe.dy);
      EXPECT_TRUE(seen.near(probe.colour, 2)) << "at +" << probe.dx << ",+" << probe.dy << ": " << describe(seen);
    }
  }
}

TEST_P(Texture, TheInsetKeepsUnusedStorageOutOfTheEdges) {
  // A 3x2 image on power-of-two storage leaves unused texels to its right; filtering at
  // the right edge would pull them in without the inset. Rectangle storage has none.
  ofTexture tex;
  // Three columns go into storage four wide. Without the inset, the right edge samples near column
  // position 3, past the last white centre at 2.5, and blends in the unused fourth column. One
  // texel of inset moves that edge to position 2, between two white centres.
  tex.allocate(3, 2, GL_RGB, useRectangle());
  std::vector<unsigned char> pixels(3 * 2 * 3, 255);
  tex.loadData(pixels.data(), 3, 2, GL_RGB);
  // On black, a draw that never happened fails the check for white.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  tex.draw(0, 0, 300, 200);
  // Towards the right edge: white as long as the inset or exact rectangle coordinates hold.
  EXPECT_TRUE(readPixel(298, 100).near(white, 2)) << describe(readPixel(298, 100));
}

TEST_P(Texture, AnUploadLargerThanTheStorageIsRefusedAndChangesNothing) {
  ofTexture tex;
  tex.allocate(1024, 768, GL_RGB, useRectangle());
  std::vector<unsigned char> pixels(1025 * 1024 * 3, 9);
  tex.loadData(pixels.data(), 1024, 768, GL_RGB);
  const ofTextureData before = tex.texData;

  // Each size is one texel too large in one direction. Rectangle storage is exactly 768 high, so
  // 769 is refused, while power-of-two storage is 1024 high and refuses only from 1025.
  const struct {
    int w, h;
  } tooBig[] = {{1025, 768}, {1024, rectangles() ? 769 : 1025}};
  for (const auto& size : tooBig) {
    ::testing::internal::CaptureStdout();
    // GL_RGBA differs from the accepted GL_RGB, so a format recorded before the size check would
    // show up as a changed glType.
    tex.loadData(pixels.data(), size.w, size.h, GL_RGBA);
    // Buffered output has to reach the captured stream before it is read back.
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "OF_ERROR: image data too big for allocated texture. not uploading...\n");
    EXPECT_EQ(tex.getWidth(), 1024);
    EXPECT_EQ(tex.getHeight(), 768);
    EXPECT_EQ(tex.texData.glType, before.glType);
    EXPECT_EQ(tex.texData.tex_t, before.tex_t);
    EXPECT_EQ(tex.texData.tex_u, before.tex_u);
  }
}

TEST_P(Texture, AnUploadIntoATextureNeverAllocatedIsRefused) {
  ofTexture tex;
  unsigned char pixel[3] = {1, 2, 3};
  ::testing::internal::CaptureStdout();
  // With no storage at all, even a single texel is too big, so the same message is expected.
  tex.loadData(pixel, 1, 1, GL_RGB);
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "OF_ERROR: image data too big for allocated texture. not uploading...\n");
  EXPECT_EQ(tex.getWidth(), 0);
}

TEST_P(Texture, FloatInternalFormatsChooseFloatUploads) {
  // The 32-bit float formats settle their upload format at allocation. The byte formats start as
  // GL_LUMINANCE, whatever the internal format, until an upload sets it.
  const struct {
    int internalFormat, glType, pixelType;
  } cases[] = {
      {GL_RGB32F_ARB, GL_RGB, GL_FLOAT},           {GL_LUMINANCE32F_ARB, GL_LUMINANCE, GL_FLOAT},
      {GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT},         {GL_RGB, GL_LUMINANCE, GL_UNSIGNED_BYTE},
      {GL_RGBA, GL_LUMINANCE, GL_UNSIGNED_BYTE},   {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
  };
  for (const auto& c : cases) {
    ofTexture tex;
    tex.allocate(16, 8, c.internalFormat, useRectangle());
    EXPECT_EQ(tex.texData.glTypeInternal, c.internalFormat);
    EXPECT_EQ(tex.texData.glType, c.glType) << std::hex << c.internalFormat;
    EXPECT_EQ(tex.texData.pixelType, c.pixelType) << std::hex << c.internalFormat;
    GLint internalFormat = 0;
    glBindTexture(tex.texData.textureTarget, tex.texData.textureID);
    glGetTexLevelParameteriv(tex.texData.textureTarget, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    EXPECT_EQ(internalFormat, c.internalFormat) << "the storage was made with the asked format";
  }
}

TEST_P(Texture, AllocatingAgainReplacesTheTexture) {
  ofTexture tex;
  // A size of zero still has to give a usable power-of-two texture, since zero rounds up to 1.
  tex.allocate(0, 0, GL_RGB, useRectangle());
  if (!rectangles()) {
    const StorageSize storage = storageOf(tex);
    EXPECT_EQ(storage.w, 1);
    EXPECT_EQ(storage.h, 1);
  }
  const GLuint first = tex.texData.textureID;
  tex.allocate(64, 32, GL_RGBA, useRectangle());
  const GLuint second = tex.texData.textureID;
  EXPECT_TRUE(glIsTexture(second));
  // OpenGL may hand out the freed name again, and then it rightly names a texture, so the deletion
  // can be checked only when the names differ.
  if (second != first) {
    EXPECT_FALSE(glIsTexture(first)) << "the old name is deleted";
  }
  EXPECT_EQ(storageOf(tex).w, 64);
  EXPECT_EQ(storageOf(tex).h, 32);
}

TEST_P(Texture, ClearDeletesTheTextureOnceOnly) {
  ofTexture first;
  first.allocate(16, 16, GL_RGB, useRectangle());
  first.clear();
  // glDeleteTextures ignores the name 0, so a cleared texture has nothing left to delete.
  EXPECT_EQ(first.texData.textureID, 0u);
  EXPECT_FALSE(first.bAllocated());

  // OpenGL may hand the freed name to the next texture: a second clear must not delete it.
  ofTexture second;
  second.allocate(16, 16, GL_RGB, useRectangle());
  first.clear();
  EXPECT_TRUE(glIsTexture(second.texData.textureID));
  {
    ofTexture third;
    third.allocate(8, 8, GL_RGB, useRectangle());
    third.clear();
  }  // and neither must the destructor after a clear
  EXPECT_TRUE(glIsTexture(second.texData.textureID));

  first.allocate(4, 4, GL_RGB, useRectangle());
  EXPECT_TRUE(first.bAllocated()) << "a cleared texture can be allocated again";
}

// A software renderer keeps a texture's texels in the process's own memory: what a
// picture's load counts for the texture it makes (textureStorageBytes) is what this
// OpenGL takes, for each kind of pixels, on either storage. Counted short, a board's last
// picture was judged to fit and got the viewer killed for memory.
TEST_P(Texture, HoldsInMainMemoryWhatALoadCountsForIt) {
  const struct {
    GLint format;
    int bitsPerPixel;
  } kinds[] = {{GL_LUMINANCE, 8}, {GL_RGB, 24}, {GL_RGBA, 32}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(::testing::Message() << kind.bitsPerPixel << "-bit");
    const ExpectedPixels pixels{6000, 4000, kind.bitsPerPixel};
    const std::vector<unsigned char> bytes(pixelBufferBytes(pixels), 90);
    ofTextureLimit storage;
    storage.rectangle = rectangles();
    const size_t counted = textureStorageBytes(pixels, storage);
    const size_t before = ofReadProcessMemory().resident;
    {
      ofTexture tex;
      tex.allocate(pixels.width, pixels.height, kind.format, useRectangle());
      tex.loadData(const_cast<unsigned char*>(bytes.data()), pixels.width, pixels.height, kind.format);
      glFinish();
      const size_t taken = ofReadProcessMemory().resident - before;
      std::cout << kind.bitsPerPixel << "-bit " << (rectangles() ? "rectangle" : "power-of-two") << " texture: "
                << taken / 1024 << " KiB taken, " << counted / 1024 << " KiB counted" << std::endl;
      // Never more than a twentieth and a few huge pages past what is counted (the heap is
      // touched 2 MiB at a time). Less may show where the texture lands on pages a freed one
      // left resident, but never so little that the texture went unseen.
      EXPECT_LE(taken, counted + counted / 20 + (size_t(4) << 20));
      EXPECT_GE(taken, counted / 4);
    }
    ofReleaseFreedMemory();
  }
}

TEST_F(GlTest, ThreeArgumentAllocateFollowsTheGlobalChoiceAndWhatOpenGLOffers) {
  ofTexture tex;
  tex.allocate(100, 50, GL_RGB);
  EXPECT_EQ(tex.texData.textureTarget, rectangleTexturesOffered() ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D);
  // The choice is global, so the same call must now give a 2D texture even where rectangles are
  // offered, with 100 rounded up to 128 and 50 to 64.
  ofDisableArbTex();
  tex.allocate(100, 50, GL_RGB);
  EXPECT_EQ(tex.texData.textureTarget, GL_TEXTURE_2D);
  EXPECT_EQ(tex.texData.tex_w, 128);
  EXPECT_EQ(tex.texData.tex_h, 64);
}

// Runs each Texture test twice. The first name says "asked" because OpenGL may not offer
// rectangles; gtest wants such names made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Storage, Texture, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RectangleAsked" : "PowerOfTwo");
                         });
