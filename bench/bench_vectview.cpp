// Repaint benchmark of the vector view: a 1920 x 1080 client over a 6000 x 4000 image
// with 10,000 objects of every kind, half of them outside the visible part. Each frame
// renders everything again (image and objects) as a repaint after a change does; the
// cached repaint (nothing changed, grips of a selection over it) is measured too.
// Runs offscreen; prints frames per second.
//
//   bench_vectview [SECONDS]
#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "vect/vantixvect.h"
#include "viewbench.h"

namespace {

using vxbench::Rate;
using vxbench::TRate;

constexpr int kImageW = 6000, kImageH = 4000;
constexpr int kClientW = 1920, kClientH = 1080;
constexpr int kObjects = 10000;

// Mixed kinds; even objects lie in the top-left 1920 x 1080 (on screen at zoom 100 with
// the view at the origin), odd ones in the rest of the image. Plain: the template's
// one-pixel pen, a quarter of them filled, arrows on a third of the lines. Styled: pens
// of 1 to 3 pixels, dashes, hatched fills and turned text besides.
// With onlyKind set, the objects of the other kinds are left out (the positions and
// colours stay those of the full set).
void AddObjects(vx::TVantixVect& view, bool styled, const vx::TVXVObjectKind* onlyKind = nullptr) {
  using namespace vx;
  view.RemoveAllObjects();
  static const TVXVObjectKind kinds[] = {vxkLINE, vxkBOX, vxkELLIPSE, vxkARC, vxkBITMAP, vxkTEXT};
  std::mt19937 rng(12345);
  TVXVObject o = view.Objects().Template();
  for (int k = 0; k < kObjects; ++k) {
    o.Kind = kinds[k % 6];
    const bool onScreen = k % 2 == 0;
    const int w = 8 + static_cast<int>(rng() % 64), h = 6 + static_cast<int>(rng() % 48);
    if (onScreen) {
      o.Left = static_cast<int>(rng() % (kClientW - w));
      o.Top = static_cast<int>(rng() % (kClientH - h));
    } else {
      o.Left = kClientW + static_cast<int>(rng() % (kImageW - kClientW - w));
      o.Top = static_cast<int>(rng() % (kImageH - h));
    }
    o.Right = o.Left + w;
    o.Bottom = o.Top + h;
    o.PenColor = static_cast<TColor>(rng() & 0xFFFFFF);
    o.BrushColor = static_cast<TColor>(rng() & 0xFFFFFF);
    o.BrushStyle = k % 4 == 0 ? bsSolid : bsClear;
    o.EndShape = k % 3 == 0 ? vxsOUTARROW : vxsNONE;
    o.BeginShape = k % 7 == 0 ? vxsINARROW : vxsNONE;
    o.ArcBegin = 0.3;
    o.ArcEnd = 2.5;
    o.Text = o.Kind == vxkTEXT ? "label " + std::to_string(k) : std::string();
    if (onlyKind && o.Kind != *onlyKind) continue;
    if (styled) {
      o.PenWidth = 1 + static_cast<int>(k % 3);
      o.PenStyle = k % 5 == 0 ? psDash : psSolid;
      if (k % 8 == 1) o.BrushStyle = bsDiagCross;
      if (k % 8 == 5) o.BrushStyle = bsHorizontal;
      if (o.Font) o.Font->Escapement = k % 12 == 5 ? 300 : 0;
    }
    view.Objects().AddVObject(kVXVRoot, o);  // bitmaps share the template's picture
  }
  view.Update();
}

TRate Measure(vx::TVantixVect& view, QImage& target, double seconds) {
  return Rate(seconds, [&] {
    QPainter p(&target);
    view.PaintTo(p);
  });
}

void Print(const char* what, TRate r, const char* note = "") {
  std::printf("%-40s %7.1f frames/s (best half second %6.1f)%s\n", what, r.mean, r.best, note);
}

TRate MeasureCached(vx::TVantixVect& view, double seconds) {
  // Rendering once, then repaints of the cached image with the grips over it.
  view.viewport()->repaint();
  const int before = view.RenderCount();
  const TRate r = Rate(seconds, [&] { view.viewport()->repaint(); });
  if (view.RenderCount() != before) std::printf("  (the cache was rendered again)\n");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  vxbench::PreferOffscreen();
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  vx::TVantixVect view;
  view.SetDoubleBuffer(true);
  vxbench::ShowOverPattern(view, kClientW, kClientH, kImageW, kImageH);
  QApplication::processEvents();  // shown and laid out before anything is measured
  QImage target(kClientW, kClientH, QImage::Format_RGB32);
  {
    QPainter p(&target);
    view.PaintTo(p);
  }
  Print("zoom 100, image only", Measure(view, target, seconds));
  AddObjects(view, false);
  std::printf("objects: %d, on screen: %d\n", view.ObjectsCount(), kObjects / 2);
  Print("zoom 100, 10,000 objects, plain", Measure(view, target, seconds), " (goal 60)");
  Print("zoom 100, cached, nothing selected", MeasureCached(view, seconds));
  view.SelAllObjects();
  Print("zoom 100, cached, 5,000 selected", MeasureCached(view, seconds));
  view.UnSelAllObjects();
  view.SetZoom(50);
  Print("zoom 50, all 10,000 on screen, plain", Measure(view, target, seconds));
  view.SetZoom(100);
  AddObjects(view, true);
  Print("zoom 100, 10,000 objects, styled", Measure(view, target, seconds));
  // What each kind costs: the plain set with only that kind's objects.
  static const std::pair<vx::TVXVObjectKind, const char*> kinds[] = {
      {vx::vxkLINE, "lines"}, {vx::vxkBOX, "boxes"},      {vx::vxkELLIPSE, "ellipses"},
      {vx::vxkARC, "arcs"},   {vx::vxkBITMAP, "bitmaps"}, {vx::vxkTEXT, "texts"}};
  for (const auto& [kind, name] : kinds) {
    AddObjects(view, false, &kind);
    const std::string what = std::string("zoom 100, plain, only ") + name;
    Print(what.c_str(), Measure(view, target, seconds));
  }
  return 0;
}
