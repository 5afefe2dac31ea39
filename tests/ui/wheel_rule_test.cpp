// The mouse wheel over a drop-down or slider of a scrolling Options page scrolls the page and
// leaves the setting alone. (Once the control has the focus, the guard lets the wheel through to
// the control as Qt delivers it; the offscreen platform gives no widget the keyboard focus, so
// that half is seen under Xvfb rather than here.)
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include "options_page_test_access.h"
#include "qt_app.h"
#include "support/test_env.h"
#include "ui/options/options_view.h"
#include "ui/options/video_page.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

// One notch of a mouse wheel turned towards the user, as the window system delivers it (such a
// wheel event travels on to the parents of a widget that does not take it).
void wheel_down(QWidget* widget) {
  const QPointF centre = QRectF(widget->rect()).center();
  QWheelEvent event(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  qApp->notify(widget, &event);
}

TEST(WheelRule, WheelOverAnUnfocusedControlScrollsTheOptionsPage) {
  test::qt_app();
  test::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  QMainWindow root;
  TrevanaWindow app(&root, AppCore::Options{test::install_dir()});
  // Short enough that the Video page scrolls.
  root.setMinimumSize(400, 300);
  root.resize(1200, 420);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  app.main_view_tabs->setCurrentIndex(0);
  app.options_view->options_tabs->setCurrentIndex(0);
  auto* scroll = qobject_cast<QScrollArea*>(app.options_view->options_tabs->widget(0));
  ASSERT_NE(scroll, nullptr);
  QScrollBar* page_bar = scroll->verticalScrollBar();
  ASSERT_GT(page_bar->maximum(), 0) << "the Video page does not scroll at this size";
  const auto& video = OptionsPageTestAccess::widgets(*app.options_view->pages.video);
  Setting& speed = app.core->settings.at("preset");
  Setting& crf = app.core->settings.at("quality");

  struct Case {
    const char* name;
    QWidget* control;
    std::function<std::string()> value;
  };
  const Case cases[] = {
      {"Encoder Speed", video.preset_combo, [&] { return speed.text(); }},
      {"CRF slider", video.quality_slider, [&] { return crf.text(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll->ensureWidgetVisible(c.control);
    QCoreApplication::processEvents();
    page_bar->setValue(std::min(page_bar->value(), page_bar->maximum() - 40));
    QCoreApplication::processEvents();
    ASSERT_TRUE(c.control->isVisible());
    root.setFocus();
    ASSERT_FALSE(c.control->hasFocus());

    const std::string before = c.value();
    const int scrolled_from = page_bar->value();
    wheel_down(c.control);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.value(), before) << "the wheel changed an unfocused control";
    EXPECT_GT(page_bar->value(), scrolled_from) << "the page did not scroll";
    EXPECT_FALSE(c.control->hasFocus()) << "the wheel gave the control the focus";
  }
}

}  // namespace
}  // namespace trevana
