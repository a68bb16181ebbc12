#pragma once
// Shared pieces of the view repaint benchmarks: a view shown over a patterned image that
// no cache or compressor can shortcut, and a frame-rate meter.
#include <QElapsedTimer>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>

#include "platform/bitmap.h"
#include "view/vantixview.h"

namespace vxbench {

// A 24-bit pattern that changes from pixel to pixel in every channel.
inline void FillPattern(vx::TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 7 + y);
      row[3 * x + 1] = static_cast<uint8_t>(x ^ y);
      row[3 * x + 2] = static_cast<uint8_t>(y * 3);
    }
  }
}

// Before the application starts: Qt's offscreen platform unless one is named.
inline void PreferOffscreen() {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The view shown without a border at the client size, over a patterned image.
inline void ShowOverPattern(vx::TVantixView& view, int clientW, int clientH, int imageW,
                            int imageH) {
  view.SetBorderStyle(vx::bsNone);
  view.resize(clientW, clientH);
  view.show();
  view.Bitmap().SetSize(imageW, imageH);
  FillPattern(view.Bitmap());
  view.Update();
}

// Frames per second over the whole time, and in the best of its half-second windows: on
// a shared machine the best window says what the work itself costs.
struct TRate {
  double mean, best;
};

template <class Frame>
TRate Rate(double seconds, Frame&& frame) {
  QElapsedTimer t, window;
  t.start();
  window.start();
  int frames = 0, inWindow = 0;
  double best = 0;
  while (t.elapsed() < seconds * 1000 || frames < 3) {
    frame();
    ++frames;
    ++inWindow;
    if (window.elapsed() >= 500) {
      best = std::max(best, inWindow * 1000.0 / static_cast<double>(window.elapsed()));
      window.restart();
      inWindow = 0;
    }
  }
  const double mean = frames * 1000.0 / static_cast<double>(std::max<qint64>(1, t.elapsed()));
  return {mean, std::max(best, mean)};
}

}  // namespace vxbench
