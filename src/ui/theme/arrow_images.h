// The arrows of drop-downs and spin boxes in a theme's colours. Once a style sheet styles the
// button part of those controls, Qt draws no arrow of its own there, and a style sheet can only
// name an image file for it: so each arrow is drawn here once per colour and kept as a small PNG
// file in a private folder that goes with the program. UI thread only.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <map>
#include <utility>

namespace trevana {

class ArrowImages {
 public:
  enum class Direction { down, up };

  // The file of a triangle pointing in `direction`, `width` by `height` pixels, in `colour` (any
  // text QColor reads); drawn on the first request. Empty when the folder cannot be written (the
  // controls then show no arrow, as before).
  QString file(Direction direction, int width, int height, const QString& colour);

 private:
  QTemporaryDir dir_;
  std::map<QString, QString> files_;  // by direction, size and colour
};

}  // namespace trevana
