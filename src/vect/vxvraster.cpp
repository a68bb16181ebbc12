#include "vect/vxvraster.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx {

std::optional<TDirectRaster> TDirectRaster::Of(QPainter& painter) {
  QPaintDevice* device = painter.device();
  if (!device || device->devType() != QInternal::Image || !painter.isActive()) return std::nullopt;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  const bool threeBytes = format == QImage::Format_BGR888;
  if (!threeBytes && format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return std::nullopt;
  if (image->devicePixelRatio() != 1.0 || painter.hasClipping() || painter.opacity() != 1.0 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
      painter.testRenderHint(QPainter::Antialiasing))
    return std::nullopt;
  const QTransform t = painter.combinedTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::trunc(t.dx()) ||
      t.dy() != std::trunc(t.dy()) || std::abs(t.dx()) > 1e6 || std::abs(t.dy()) > 1e6)
    return std::nullopt;
  // The painter has detached the image when it began: this is the buffer it writes.
  uchar* bits = image->bits();
  if (!bits) return std::nullopt;
  TDirectRaster r;
  r.bits_ = bits;
  r.stride_ = image->bytesPerLine();
  r.width_ = image->width();
  r.height_ = image->height();
  r.dx_ = static_cast<int>(t.dx());
  r.dy_ = static_cast<int>(t.dy());
  r.threeBytes_ = threeBytes;
  return r;
}

bool TDirectRaster::Holds(const QRect& r) const {
  const int64_t l = int64_t{r.left()} + dx_, t = int64_t{r.top()} + dy_;
  const int64_t rr = int64_t{r.right()} + dx_, b = int64_t{r.bottom()} + dy_;
  return l >= 0 && t >= 0 && rr < width_ && b < height_ && l <= rr && t <= b;
}

QRect TDirectRaster::Bounds(QPoint a, QPoint b) {
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

void TDirectRaster::Plot(int x, int y, QRgb colour) {
  uchar* p = bits_ + (y + dy_) * stride_;
  const int ix = x + dx_;
  if (threeBytes_) {
    p += 3 * ix;
    p[0] = static_cast<uchar>(qBlue(colour));
    p[1] = static_cast<uchar>(qGreen(colour));
    p[2] = static_cast<uchar>(qRed(colour));
  } else {
    const uint32_t word = 0xFF000000u | colour;
    std::memcpy(p + 4 * ix, &word, 4);
  }
}

void TDirectRaster::Span(int x1, int x2, int y, QRgb colour) {
  if (x1 > x2) return;
  uchar* row = bits_ + (y + dy_) * stride_;
  const int a = x1 + dx_, n = x2 - x1 + 1;
  if (threeBytes_) {
    uchar* p = row + 3 * a;
    const uchar b = static_cast<uchar>(qBlue(colour)), g = static_cast<uchar>(qGreen(colour)),
                r = static_cast<uchar>(qRed(colour));
    for (int i = 0; i < n; ++i, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  } else {
    auto* p = reinterpret_cast<uint32_t*>(row) + a;
    std::fill(p, p + n, 0xFF000000u | colour);
  }
}

void TDirectRaster::Line(QPoint a, QPoint b, QRgb colour) {
  // Bresenham: the pixel nearest the true line at each step of the longer axis, from
  // the first end, so a line and its reverse may differ by a pixel where it passes
  // exactly between two.
  int x = a.x(), y = a.y();
  const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
  const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Plot(x, y, colour);
    if (x == b.x() && y == b.y()) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void TDirectRaster::Ellipse(const QRect& r, const QRgb* pen, const QRgb* brush) {
  if (!pen && !brush) return;
  // A pixel belongs to the ellipse when its centre lies inside the ellipse through the
  // outer edges of the box's border pixels (radii half a pixel beyond the centres), so
  // the shape touches every side of the box and is symmetric in both axes.
  const int top = r.top(), bottom = r.bottom(), rows = bottom - top + 1;
  const double cx = (r.left() + r.right()) / 2.0, cy = (top + bottom) / 2.0;
  const double ax = (r.right() - r.left()) / 2.0 + 0.5, ay = (bottom - top) / 2.0 + 0.5;
  rowEnds_.resize(2 * static_cast<size_t>(rows));
  int* left = rowEnds_.data();
  int* right = left + rows;
  for (int i = 0; i < rows; ++i) {
    const double v = (top + i - cy) / ay;
    const double half = ax * std::sqrt(std::max(0.0, 1 - v * v));
    int xl = static_cast<int>(std::ceil(cx - half)), xr = static_cast<int>(std::floor(cx + half));
    if (xl > xr) {  // narrower than a pixel between two centres: the two beside it
      xl = static_cast<int>(std::floor(cx));
      xr = static_cast<int>(std::ceil(cx));
    }
    left[i] = std::max(xl, r.left());
    right[i] = std::min(xr, r.right());
  }
  for (int i = 0; i < rows; ++i) {
    const int xl = left[i], xr = right[i];
    const int y = top + i;
    if (!pen) {
      Span(xl, xr, y, *brush);
      continue;
    }
    // The outline of a row reaches from its end towards the ends of the rows above and
    // below, so that it stays connected where the curve runs flat. The first and last
    // rows are outline throughout.
    int innerL = xr, innerR = xl;
    if (i > 0 && i + 1 < rows) {
      const int up = i - 1, down = i + 1;
      innerL = std::clamp(std::max(left[up], left[down]) - 1, xl, xr);
      innerR = std::clamp(std::min(right[up], right[down]) + 1, xl, xr);
    }
    if (innerL + 1 >= innerR) {
      Span(xl, xr, y, *pen);
      continue;
    }
    Span(xl, innerL, y, *pen);
    Span(innerR, xr, y, *pen);
    if (brush) Span(innerL + 1, innerR - 1, y, *brush);
  }
}

void TDirectRaster::Polygon(const QPoint* points, int count, const QRgb* pen, const QRgb* brush) {
  if (count < 1 || count > kMaxPolygonPoints) return;
  if (brush && count >= 3) {
    int y0 = points[0].y(), y1 = y0;
    for (int k = 1; k < count; ++k) {
      y0 = std::min(y0, points[k].y());
      y1 = std::max(y1, points[k].y());
    }
    // Odd-even rule at pixel centres: an edge counts for the rows from its upper end
    // up to, not including, its lower end.
    double xs[kMaxPolygonPoints];
    for (int y = y0; y <= y1; ++y) {
      int n = 0;
      for (int k = 0; k < count; ++k) {
        const QPoint p = points[k], q = points[(k + 1) % count];
        if (p.y() == q.y()) continue;
        const QPoint& lo = p.y() < q.y() ? p : q;
        const QPoint& hi = p.y() < q.y() ? q : p;
        if (y < lo.y() || y >= hi.y()) continue;
        xs[n++] = lo.x() + static_cast<double>(y - lo.y()) * (hi.x() - lo.x()) / (hi.y() - lo.y());
      }
      for (int k = 1; k < n; ++k)  // a handful of crossings: insertion sort
        for (int j = k; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
      for (int k = 0; k + 1 < n; k += 2)
        Span(static_cast<int>(std::ceil(xs[k])), static_cast<int>(std::floor(xs[k + 1])), y,
             *brush);
    }
  }
  if (pen) {
    for (int k = 0; k < count; ++k) Line(points[k], points[(k + 1) % count], *pen);
  }
}

bool InvertPixels(QImage& image, const std::vector<QPoint>& points,
                  const std::vector<QRect>& bands) {
  if (image.format() != QImage::Format_RGB32) return false;
  if (points.empty() && bands.empty()) return true;
  const QRect all = image.rect();
  constexpr QRgb kColour = 0x00FFFFFF;
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  auto row = [&](int y) { return reinterpret_cast<QRgb*>(bits + stride * y); };
  for (const QPoint& q : points)
    if (all.contains(q)) row(q.y())[q.x()] ^= kColour;
  for (const QRect& band : bands) {
    const QRect r = band.intersected(all);
    for (int y = r.top(); y <= r.bottom(); ++y) {
      QRgb* px = row(y);
      for (int x = r.left(); x <= r.right(); ++x) px[x] ^= kColour;
    }
  }
  return true;
}

}  // namespace vx
