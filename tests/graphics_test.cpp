// Drawing state and the pixel projection, read back from real OpenGL.

#include "gl_test.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"

#include <array>
#include <cmath>

using Graphics = GlTest;

// OpenGL hands matrices back column by column, so element 14 is the z translation, and 0, 5 and 10
// are the x, y and z scales.
static std::array<float, 16> matrix(GLenum which) {
  std::array<float, 16> m{};
  glGetFloatv(which, m.data());
  return m;
}

static std::array<float, 4> currentColour() {
  std::array<float, 4> c{};
  glGetFloatv(GL_CURRENT_COLOR, c.data());
  return c;
}

// Fills one window pixel with a colour, in the projection ofSetupScreen made.
static void fillPixel(int x, int y, float r, float g, float b) {
  // The colour stays current after the call, so a test that reads currentColour() later would see
  // this one, with alpha 1.
  glColor3f(r, g, b);
  glRectf(float(x), float(y), float(x + 1), float(y + 1));
}

// Where a model point lands in window pixels from the top-left corner, by the matrices in force.
static std::array<double, 2> windowPosition(double x, double y, double z) {
  double model[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  double wx, wy, wz;
  // gluProject gives window coordinates with y counted from the bottom edge, hence the subtraction
  // from the viewport's height: in a window 768 high, wy = 768 is the top edge and comes back as
  // 0.
  gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz);
  return {wx, viewport[3] - wy};
}

// Runs before any window exists, when the run starts (each test runs in its own process).
TEST(GraphicsState, StartsWithCornerModeRectangleTexturesAndAutoClear) {
  // There is no OpenGL context yet, so these checks may only read the program's own variables,
  // never GL state.
  EXPECT_EQ(ofGetRectMode(), OF_RECT_CORNER);
  EXPECT_TRUE(ofGetUsingArbTex());
  EXPECT_TRUE(ofbClearBg());
  EXPECT_FLOAT_EQ(ofBgColorPtr()[3], 0.0f) << "transparent black until the defaults are set";
  const ofStyle style;
  EXPECT_EQ(style.windingRule, 100130);
  EXPECT_FALSE(style.bBlending);
  EXPECT_EQ(style.circleResolution, 20);
}

TEST_F(Graphics, SetupScreenMapsThePlaneOneToOneOntoWindowPixels) {
  const struct {
    int w, h;
    float dist;
  } sizes[] = {{1024, 768, 665.1075f}, {800, 600, 519.6152f}};
  // dist is the distance at which a 60 degree view spans exactly the window's height: (h / 2) /
  // tan(30°), so 384 / 0.57735 = 665.1075 for 768 rows and 300 / 0.57735 = 519.6152 for 600.
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    // A resize is picked up by the next call with no other action.
    reportWindowSize(size.w, size.h);
    glViewport(0, 0, size.w, size.h);
    ofSetupScreen();

    // gluPerspective(60, w/h, dist/10, dist*10): read the frustum back out of the matrix.
    const auto p = matrix(GL_PROJECTION_MATRIX);
    // The cotangent of half the 60 degree angle, about 1.732: the y scale as it stands, and the x
    // scale once divided by the aspect ratio, 1.732 / 1.3333 = 1.299 at 1024x768.
    const float f = 1.0f / std::tan(float(M_PI) / 6.0f);
    EXPECT_NEAR(p[5], f, 1e-5);
    EXPECT_NEAR(p[0], f / (float(size.w) / float(size.h)), 1e-5);
    // With n and f the plane distances, p[10] is (f + n) / (n - f) and p[14] is 2fn / (n - f).
    // Subtracting 1 from p[10] leaves 2f / (n - f), so the quotient is n; adding 1 leaves 2n / (n
    // - f), so it is f. At 1024x768 that gives about 66.5 and 6651. The far plane gets the wider
    // tolerance because p[10] is close to -1 and the sum loses float digits.
    const float nearPlane = p[14] / (p[10] - 1.0f), farPlane = p[14] / (p[10] + 1.0f);
    EXPECT_NEAR(nearPlane, size.dist / 10.0f, 1e-2);
    EXPECT_NEAR(farPlane, size.dist * 10.0f, 1.0);

    // The eye looks down at the window's centre from dist, with y flipped downwards.
    const auto corner = windowPosition(0, 0, 0);
    // This is the outer corner of the last pixel, not its centre, so it must land on the full
    // width and height, not one less.
    const auto far = windowPosition(size.w, size.h, 0);
    const auto centre = windowPosition(size.w / 2.0, size.h / 2.0, 0);
    EXPECT_NEAR(corner[0], 0, 1e-3);
    EXPECT_NEAR(corner[1], 0, 1e-3);
    EXPECT_NEAR(far[0], size.w, 1e-3);
    EXPECT_NEAR(far[1], size.h, 1e-3);
    EXPECT_NEAR(centre[0], size.w / 2.0, 1e-3);
    const auto m = matrix(GL_MODELVIEW_MATRIX);
    EXPECT_NEAR(m[14], -size.dist, 1e-2) << "the plane z = 0 lies dist in front of the eye";

    // Pixels drawn at the corners land on the corner pixels.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A different colour in each of three corners tells a flip of either axis apart from a shift
    // by a pixel.
    fillPixel(0, 0, 1, 0, 0);
    fillPixel(size.w - 1, size.h - 1, 0, 1, 0);
    fillPixel(size.w - 1, 0, 0, 0, 1);
    EXPECT_TRUE(readPixel(0, 0).near({255, 0, 0}, 2)) << describe(readPixel(0, 0));
    EXPECT_TRUE(readPixel(size.w - 1, size.h - 1).near({0, 255, 0}, 2)) << describe(readPixel(size.w - 1, size.h - 1));
    EXPECT_TRUE(readPixel(size.w - 1, 0).near({0, 0, 255}, 2));
    EXPECT_TRUE(readPixel(1, 1).near({0, 0, 0}, 2)) << "one pixel drawn covers one pixel";
  }
}

TEST_F(Graphics, SetColorClampsEachChannelAndRecordsItInTheStyle) {
  const struct {
    int r, g, b, a;
    std::array<float, 4> expected;  // on the 0..1 scale
  } cases[] = {
      {300, -20, 128, 255, {1.0f, 0.0f, 128 / 255.0f, 1.0f}},
      {0, 0, 0, 0, {0, 0, 0, 0}},
      {255, 255, 255, 255, {1, 1, 1, 1}},
      {254, 1, 256, -255, {254 / 255.0f, 1 / 255.0f, 1, 0}},
  };
  // GL holds channels from 0 to 1 and the style from 0 to 255, so each expected value is compared
  // twice: 300 clamps to 1.0 in GL and 255 in the style, -20 to 0 in both.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b << "," << c.a);
    ofSetColor(c.r, c.g, c.b, c.a);
    const auto gl = currentColour();
    const float style[4] = {currentStyle.color.r, currentStyle.color.g, currentStyle.color.b, currentStyle.color.a};
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(gl[i], c.expected[i], 1e-6) << "channel " << i;
      EXPECT_NEAR(style[i], c.expected[i] * 255.0f, 1e-3) << "channel " << i;
    }
  }
}

TEST_F(Graphics, BackgroundWithAutoClearOnlyRecordsTheColour) {
  // The window starts blue, so a clear to red by ofBackground would show in the pixel read at the
  // end.
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  ofBackground(255, 0, 0);

  const float* bg = ofBgColorPtr();
  EXPECT_FLOAT_EQ(bg[0], 1.0f);
  EXPECT_FLOAT_EQ(bg[1], 0.0f);
  EXPECT_FLOAT_EQ(bg[3], 1.0f);
  EXPECT_TRUE(readPixel(10, 10).near({0, 0, 255}, 1)) << "nothing is cleared while auto-clear is on";
}

TEST_F(Graphics, BackgroundWithoutAutoClearClearsAtOnce) {
  ofSetBackgroundAuto(false);
  glClearColor(0, 0, 1, 1);
  glClearDepth(0.25);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Depth is now 0.25 everywhere. The clear value must go back to 1 before ofBackground runs, or
  // its clear would write 0.25 again and look the same as no clear at all.
  glClearDepth(1.0);

  ofBackground(0, 255, 0);

  EXPECT_TRUE(readPixel(10, 10).near({0, 255, 0}, 1)) << describe(readPixel(10, 10));
  float depth = 0;
  glReadBuffer(GL_BACK);
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_NEAR(depth, 1.0f, 1e-4) << "the depth buffer is cleared too";
}

TEST_F(Graphics, BackgroundIsStoredUnclamped) {
  // Channels are divided by 255 without the clamping ofSetColor does: 510 / 255 = 2 and -255 / 255
  // = -1.
  ofBackground(510, 0, -255);
  EXPECT_FLOAT_EQ(ofBgColorPtr()[0], 2.0f);
  EXPECT_FLOAT_EQ(ofBgColorPtr()[2], -1.0f);
}

TEST_F(Graphics, DefaultsSetClientArraysBlendingBackgroundAndColour) {
  // Undo every default first, so each one is seen being set.
  glDisableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_BLEND);
  // The style is a record kept beside the GL state, so its flags are set by hand here and checked
  // apart from glIsEnabled below.
  currentStyle.bBlending = currentStyle.bSmoothing = true;
  ofBackground(1, 2, 3);
  ofSetColor(10, 20, 30, 40);

  ofSetupGraphicDefaults();

  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(currentStyle.bBlending);
  EXPECT_FALSE(currentStyle.bSmoothing);
  // 0.7843 is 200 / 255, a light grey, which replaces the 1, 2, 3 stored above.
  for (int i = 0; i < 3; i++) EXPECT_NEAR(ofBgColorPtr()[i], 0.7843f, 1e-4);
  EXPECT_FLOAT_EQ(ofBgColorPtr()[3], 1.0f);
  for (float c : currentColour()) EXPECT_FLOAT_EQ(c, 1.0f);
  EXPECT_FLOAT_EQ(currentStyle.color.r, 255.0f);
  EXPECT_FLOAT_EQ(currentStyle.color.a, 255.0f);
}
