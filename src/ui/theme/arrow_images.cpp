/*
 * Draws each arrow once and serves it from files_ afterwards, so repeated style sheet builds reuse
 * the same PNG paths.
 */
#include "ui/theme/arrow_images.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

namespace trevana {

QString ArrowImages::file(Direction direction, int width, int height, const QString& colour) {
  const QColor ink(colour);
  if (!dir_.isValid() || !ink.isValid() || width <= 0 || height <= 0) return {};
  // The colour is normalised to eight hex digits, so "red" and "#ff0000" share one entry, such as
  // "down-10x6-ffff0000".
  const QString key = QString("%1-%2x%3-%4")
                          .arg(direction == Direction::down ? "down" : "up")
                          .arg(width)
                          .arg(height)
                          .arg(ink.name(QColor::HexArgb).mid(1));
  if (auto found = files_.find(key); found != files_.end()) return found->second;

  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const double w = width, h = height;
    const QPolygonF triangle = direction == Direction::down ? QPolygonF{{0, 0}, {w, 0}, {w / 2, h}}
                                                            : QPolygonF{{0, h}, {w, h}, {w / 2, 0}};
    painter.drawPolygon(triangle);
  }
  const QString path = dir_.filePath("arrow-" + key + ".png");
  // A failed save is not recorded, so the next request tries again.
  if (!image.save(path, "PNG")) return {};
  files_.emplace(key, path);
  return path;
}

}  // namespace trevana
