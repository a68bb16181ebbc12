#pragma once
// Direct drawing of the vector layer's most common shapes: one-pixel solid lines,
// ellipses and small polygons with a one-pixel solid outline and a solid or no fill,
// written straight into the pixels of the image a painter works on.
//
// The painter spends several microseconds of set-up and per-pixel span calls on each
// such shape; a view of thousands of small objects spends most of a repaint there.
// The direct path is taken only where its result is the painter's own kind of result:
// an image target in a format written here, no transform beyond a whole-pixel
// translation, no clip, no opacity, plain source-over drawing of opaque colours, and a
// shape that lies wholly inside the image. Everything else goes to the painter.
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QtGlobal>
#include <optional>
#include <vector>

class QImage;
class QPainter;

namespace vx {

class TDirectRaster {
 public:
  // The raster for what the painter draws on, or nothing when it cannot be written
  // directly. Valid while the painter stays in the same state.
  static std::optional<TDirectRaster> Of(QPainter& painter);

  // Whether every pixel of r (painter coordinates, inclusive edges) lies in the image.
  bool Holds(const QRect& r) const;
  bool Holds(QPoint a, QPoint b) const { return Holds(Bounds(a, b)); }
  // The inclusive rectangle with a and b as opposite corners, in either order.
  static QRect Bounds(QPoint a, QPoint b);

  // From a to b, both ends included, one pixel a step along the longer axis.
  // Both ends must be held.
  void Line(QPoint a, QPoint b, QRgb colour);
  // The ellipse inscribed in r (inclusive edges): the outline in *pen, the inside in
  // *brush; either may be null. r must be held.
  void Ellipse(const QRect& r, const QRgb* pen, const QRgb* brush);
  // A closed polygon: the pixels whose centres lie inside in *brush, then the edges in
  // *pen; either may be null. Every point must be held; at most kMaxPolygonPoints.
  static constexpr int kMaxPolygonPoints = 8;
  void Polygon(const QPoint* points, int count, const QRgb* pen, const QRgb* brush);

 private:
  TDirectRaster() = default;
  void Plot(int x, int y, QRgb colour);
  // Pixels x1..x2 of row y (painter coordinates), already known to be inside.
  void Span(int x1, int x2, int y, QRgb colour);

  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  int width_ = 0, height_ = 0;
  int dx_ = 0, dy_ = 0;       // painter to image
  bool threeBytes_ = false;   // blue, green, red bytes; otherwise 32-bit words
  std::vector<int> rowEnds_;  // an ellipse's row ends, kept between shapes
};

// Inverts the colour of each point and of each band of image (RGB32 only; alpha stays
// opaque), the parts outside the image skipped. Each item is inverted on its own, so
// a pixel named twice comes back. False, with nothing changed, for other formats.
bool InvertPixels(QImage& image, const std::vector<QPoint>& points,
                  const std::vector<QRect>& bands);

}  // namespace vx
