#include "ui/queue/toolbar_icons.h"

namespace trevana {

namespace {

constexpr int ICON_SIZE = 16;

void put(QImage& image, int x, int y, QRgb colour) {
  if (x < 0 || y < 0 || x >= ICON_SIZE || y >= ICON_SIZE) return;  // outside: dropped
  image.setPixel(x, y, colour);
}

}  // namespace

QImage make_queue_toolbar_icon(const QString& kind, const QColor& colour) {
  QImage image(ICON_SIZE, ICON_SIZE, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  const QRgb ink = colour.rgba();
  if (kind == QLatin1String("search")) {
    // The ring: squared distance from (6, 6) between 10 and 22 inside the box 1..11.
    for (int y = 1; y <= 11; ++y) {
      for (int x = 1; x <= 11; ++x) {
        const int d = (x - 6) * (x - 6) + (y - 6) * (y - 6);
        if (d >= 10 && d <= 22) put(image, x, y, ink);
      }
    }
    // The handle, two pixels wide, down to the lower right.
    for (int offset = 0; offset <= 4; ++offset) {
      put(image, 9 + offset, 9 + offset, ink);
      put(image, 10 + offset, 9 + offset, ink);
    }
  } else {
    for (int offset = 4; offset <= 11; ++offset) {
      put(image, offset, offset, ink);
      put(image, 15 - offset, offset, ink);
    }
  }
  return image;
}

}  // namespace trevana
