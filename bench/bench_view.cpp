// Repaint benchmark of the single-image view: full renderings (the cache marked
// dirty every frame) of a 1920 x 1080 client area over a 6000 x 4000 image.
// Runs offscreen; prints frames per second for each case.
#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

#include "view/vantixview.h"
#include "viewbench.h"

namespace {

vxbench::TRate Measure(vx::TVantixView& view, QImage& target, double seconds) {
  return vxbench::Rate(seconds, [&] {
    QPainter p(&target);
    view.PaintTo(p);
  });
}

}  // namespace

int main(int argc, char** argv) {
  vxbench::PreferOffscreen();
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  vx::TVantixView view;
  vxbench::ShowOverPattern(view, 1920, 1080, 6000, 4000);
  QImage target(1920, 1080, QImage::Format_RGB32);
  struct Case {
    int zoom;
    vx::TResampleFilter filter;
    const char* name;
  };
  const Case cases[] = {{33, vx::rfNone, "zoom 33, no filter"},
                        {100, vx::rfNone, "zoom 100, no filter"},
                        {250, vx::rfNone, "zoom 250, no filter"},
                        {300, vx::rfLanczos3, "zoom 300, Lanczos3"}};
  for (const Case& c : cases) {
    view.SetZoomFilter(c.filter);
    view.SetZoom(c.zoom);
    view.SetViewXY(500, 400);
    const vxbench::TRate r = Measure(view, target, seconds);
    std::printf("%-22s %8.1f frames/s (best half second %8.1f)\n", c.name, r.mean, r.best);
  }
  return 0;
}
