// The two 16 x 16 images of the queue toolbar, drawn pixel by pixel (not font glyphs, which differ
// between systems): a magnifier for the search button and a cross for the clear-search button.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace trevana {

// `kind` "search" gives the magnifier, anything else the cross. The drawn pixels take `colour`
// (the theme's foreground); the rest stays transparent.
QImage make_queue_toolbar_icon(const QString& kind, const QColor& colour);

}  // namespace trevana
