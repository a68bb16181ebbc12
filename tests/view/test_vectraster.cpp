// The direct raster behind the vector view's common shapes: which painters it writes
// through, the geometry of its lines, ellipses and polygons, both pixel layouts, and a
// view drawn through it against the same view drawn by the painter alone.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "vect/vxvraster.h"
#include "vecttest.h"

using namespace vx;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kPen = 0xFFFF0000;
constexpr QRgb kBrush = 0xFF00FF00;

QImage Blank(int w = 100, int h = 100, QImage::Format f = QImage::Format_RGB32) {
  QImage img(w, h, f);
  img.fill(Qt::white);
  return img;
}

using Pixels = std::set<std::pair<int, int>>;

Pixels Coloured(const QImage& img, QRgb colour) {
  Pixels out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == colour) out.insert({x, y});
  return out;
}

TEST(DirectRaster, TakesOnlyPaintersWhoseResultItCanWrite) {
  struct Case {
    const char* what;
    void (*setUp)(QPainter&);
    bool direct;
  };
  const Case cases[] = {
      {"plain", [](QPainter&) {}, true},
      {"whole-pixel translation", [](QPainter& p) { p.translate(7, -3); }, true},
      {"half-pixel translation", [](QPainter& p) { p.translate(0.5, 0); }, false},
      {"scale", [](QPainter& p) { p.scale(2, 2); }, false},
      {"clip", [](QPainter& p) { p.setClipRect(0, 0, 50, 50); }, false},
      {"opacity", [](QPainter& p) { p.setOpacity(0.5); }, false},
      {"xor", [](QPainter& p) { p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); },
       false},
      {"antialiasing", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing); }, false},
  };
  for (const Case& c : cases) {
    QImage img = Blank();
    QPainter p(&img);
    c.setUp(p);
    EXPECT_EQ(TDirectRaster::Of(p).has_value(), c.direct) << c.what;
  }
  for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                           QImage::Format_ARGB32, QImage::Format_BGR888}) {
    QImage img = Blank(10, 10, f);
    QPainter p(&img);
    EXPECT_TRUE(TDirectRaster::Of(p).has_value()) << f;
  }
  QImage indexed(10, 10, QImage::Format_Indexed8);
  indexed.setColorCount(2);
  QImage rgb888 = Blank(10, 10, QImage::Format_RGB888);
  QPainter onRgb888(&rgb888);
  EXPECT_FALSE(TDirectRaster::Of(onRgb888).has_value());
  QPixmap pixmap(10, 10);
  QPainter onPixmap(&pixmap);
  EXPECT_FALSE(TDirectRaster::Of(onPixmap).has_value());
}

TEST(DirectRaster, HoldsOnlyWhatLiesInsideTheImageAfterTheTranslation) {
  QImage img = Blank(100, 50);
  QPainter p(&img);
  p.translate(10, 5);
  const auto r = TDirectRaster::Of(p);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Holds(QRect(QPoint(-10, -5), QPoint(89, 44))));
  EXPECT_FALSE(r->Holds(QRect(QPoint(-11, 0), QPoint(0, 0))));
  EXPECT_FALSE(r->Holds(QRect(QPoint(0, 0), QPoint(90, 0))));
  EXPECT_FALSE(r->Holds(QRect(QPoint(0, 0), QPoint(0, 45))));
  EXPECT_TRUE(r->Holds(QPoint(89, 44), QPoint(-10, -5)));  // ends in any order
}

TEST(DirectRaster, LinesRunEndToEndOnePixelAStepNearTheTrueLine) {
  const std::pair<QPoint, QPoint> cases[] = {
      {{10, 10}, {60, 25}}, {{60, 25}, {10, 10}}, {{10, 80}, {30, 5}},  {{5, 5}, {5, 70}},
      {{70, 40}, {3, 40}},  {{20, 20}, {50, 50}}, {{50, 20}, {20, 50}}, {{33, 33}, {33, 33}},
      {{0, 99}, {99, 0}},   {{12, 3}, {13, 90}},
  };
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(testing::Message() << a.x() << "," << a.y() << " - " << b.x() << "," << b.y());
    QImage img = Blank();
    {
      QPainter p(&img);
      auto r = TDirectRaster::Of(p);
      ASSERT_TRUE(r);
      r->Line(a, b, kPen);
    }
    const Pixels px = Coloured(img, kPen);
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    EXPECT_EQ(px.size(), static_cast<size_t>(std::max(std::abs(dx), std::abs(dy)) + 1));
    EXPECT_TRUE(px.count({a.x(), a.y()}));
    EXPECT_TRUE(px.count({b.x(), b.y()}));
    std::set<int> majors;
    for (auto [x, y] : px) {
      majors.insert(xMajor ? x : y);
      // Within half a pixel of the true line along the minor axis.
      if (xMajor && dx != 0) {
        EXPECT_LE(std::abs(y - (a.y() + static_cast<double>(x - a.x()) * dy / dx)), 0.5 + 1e-9);
      } else if (!xMajor) {
        EXPECT_LE(std::abs(x - (a.x() + static_cast<double>(y - a.y()) * dx / dy)), 0.5 + 1e-9);
      }
    }
    EXPECT_EQ(majors.size(), px.size());  // one pixel a step
  }
}

TEST(DirectRaster, EllipsesFillTheirBoxTouchingEverySideSymmetrically) {
  const QRect boxes[] = {
      QRect(QPoint(10, 10), QPoint(60, 40)), QRect(QPoint(5, 7), QPoint(56, 28)),
      QRect(QPoint(20, 20), QPoint(20, 20)), QRect(QPoint(3, 50), QPoint(90, 50)),
      QRect(QPoint(40, 2), QPoint(40, 90)),  QRect(QPoint(30, 30), QPoint(31, 32))};
  for (const QRect& box : boxes) {
    SCOPED_TRACE(testing::Message()
                 << box.left() << "," << box.top() << " - " << box.right() << "," << box.bottom());
    QImage img = Blank();
    {
      QPainter p(&img);
      auto r = TDirectRaster::Of(p);
      ASSERT_TRUE(r);
      r->Ellipse(box, &kPen, &kBrush);
    }
    const Pixels pen = Coloured(img, kPen), brush = Coloured(img, kBrush);
    Pixels all = pen;
    all.insert(brush.begin(), brush.end());
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (auto [x, y] : all) {
      EXPECT_TRUE(box.contains(x, y)) << x << "," << y;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
      // The same shape mirrored about either axis of the box.
      EXPECT_TRUE(all.count({box.left() + box.right() - x, y})) << x << "," << y;
      EXPECT_TRUE(all.count({x, box.top() + box.bottom() - y})) << x << "," << y;
    }
    EXPECT_EQ(minX, box.left());
    EXPECT_EQ(maxX, box.right());
    EXPECT_EQ(minY, box.top());
    EXPECT_EQ(maxY, box.bottom());
    // The corners lie outside once the box is more than a few pixels each way.
    if (box.width() > 4 && box.height() > 4) {
      EXPECT_FALSE(all.count({box.left(), box.top()}));
    }
    // The brush is enclosed by the outline: none of its pixels touches the outside.
    for (auto [x, y] : brush)
      for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}})
        EXPECT_TRUE(all.count({nx, ny})) << x << "," << y;
    // Without a pen the brush covers the same pixels.
    QImage fillOnly = Blank();
    {
      QPainter p(&fillOnly);
      TDirectRaster::Of(p)->Ellipse(box, nullptr, &kBrush);
    }
    EXPECT_EQ(Coloured(fillOnly, kBrush), all);
  }
}

TEST(DirectRaster, PolygonsFillInsideAndOutlineThroughEveryCorner) {
  const QPoint triangle[3] = {{10, 10}, {80, 30}, {30, 70}};
  QImage img = Blank();
  {
    QPainter p(&img);
    TDirectRaster::Of(p)->Polygon(triangle, 3, &kPen, &kBrush);
  }
  for (const QPoint& c : triangle) EXPECT_EQ(img.pixel(c), kPen);
  EXPECT_EQ(img.pixel(40, 35), kBrush);
  EXPECT_EQ(img.pixel(70, 60), kWhite);
  // Brush pixels have their centres inside the triangle (same side of every edge).
  auto side = [](QPoint a, QPoint b, double x, double y) {
    return (b.x() - a.x()) * (y - a.y()) - (b.y() - a.y()) * (x - a.x());
  };
  for (auto [x, y] : Coloured(img, kBrush))
    for (int k = 0; k < 3; ++k)
      EXPECT_GE(side(triangle[k], triangle[(k + 1) % 3], x, y), 0) << x << "," << y;
  // No pen: the fill alone; no brush: the outline alone.
  QImage outline = Blank();
  {
    QPainter p(&outline);
    TDirectRaster::Of(p)->Polygon(triangle, 3, &kPen, nullptr);
  }
  EXPECT_TRUE(Coloured(outline, kBrush).empty());
  EXPECT_EQ(outline.pixel(40, 35), kWhite);
  EXPECT_EQ(Coloured(outline, kPen), Coloured(img, kPen));
}

TEST(DirectRaster, TwentyFourAndThirtyTwoBitImagesGetTheSamePixels) {
  QImage a = Blank(90, 70, QImage::Format_RGB32), b = Blank(90, 70, QImage::Format_BGR888);
  const QPoint poly[4] = {{5, 5}, {40, 8}, {35, 30}, {8, 25}};
  for (QImage* img : {&a, &b}) {
    QPainter p(img);
    p.translate(3, 2);
    auto r = TDirectRaster::Of(p);
    ASSERT_TRUE(r);
    r->Line({0, 60}, {80, 40}, qRgb(10, 20, 30));
    r->Ellipse(QRect(QPoint(40, 5), QPoint(80, 35)), &kPen, &kBrush);
    r->Polygon(poly, 4, &kBrush, &kPen);
  }
  EXPECT_EQ(a, b.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(a.pixel(3, 62), qRgb(10, 20, 30));  // the translation applies
}

// The view's objects drawn through the direct raster and by the painter alone (a clip
// over the whole target turns the direct path off) cover the same places: the same
// outer box of changed pixels for each object, and nearly the same pixels.
TEST(DirectRaster, ViewDrawsTheSameShapesEitherWay) {
  using namespace vxtest;
  struct Case {
    TVXVObjectKind kind;
    TBrushStyle brush;
    TVXShape begin, end;
  };
  const Case cases[] = {
      {vxkLINE, bsClear, vxsNONE, vxsNONE},    {vxkLINE, bsSolid, vxsINARROW, vxsOUTARROW},
      {vxkELLIPSE, bsClear, vxsNONE, vxsNONE}, {vxkELLIPSE, bsSolid, vxsNONE, vxsNONE},
      {vxkBITMAP, bsClear, vxsNONE, vxsNONE},  {vxkBITMAP, bsSolid, vxsNONE, vxsNONE}};
  for (int zoom : {100, 200, 50}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " brush "
                                      << static_cast<int>(c.brush) << " zoom " << zoom);
      auto v = MakeVect(200, 150, 300, 200, 0xFFFFFF);
      v->SetZoomObjectsWidth(false);
      v->SetZoom(zoom);
      const int32_t i = AddObj(*v, c.kind, 23, 17, 71, 52, c.brush);
      v->SetObjBeginShape(i, c.begin);
      v->SetObjEndShape(i, c.end);
      QImage direct(v->ClientWidth(), v->ClientHeight(), QImage::Format_RGB32);
      QImage painted = direct;
      {
        QPainter p(&direct);
        v->PaintTo(p);
      }
      {
        QPainter p(&painted);
        p.setClipRect(painted.rect());
        v->PaintTo(p);
      }
      auto changed = [](const QImage& img) {
        QRect box;
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
          for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != kWhite) {
              box |= QRect(x, y, 1, 1);
              ++n;
            }
        return std::pair{box, n};
      };
      const auto [boxD, nD] = changed(direct);
      const auto [boxP, nP] = changed(painted);
      ASSERT_GT(nP, 0);
      EXPECT_LE(std::abs(boxD.left() - boxP.left()), 1);
      EXPECT_LE(std::abs(boxD.top() - boxP.top()), 1);
      EXPECT_LE(std::abs(boxD.right() - boxP.right()), 1);
      EXPECT_LE(std::abs(boxD.bottom() - boxP.bottom()), 1);
      int differ = 0;
      for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
          differ += direct.pixel(x, y) != painted.pixel(x, y);
      // Rounding may move an edge pixel; whole misplaced shapes would differ far more.
      EXPECT_LE(differ, nP / 2 + 4) << differ << " of " << nP;
    }
  }
}

}  // namespace
