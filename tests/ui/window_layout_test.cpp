// What a person would see as broken on a page: a label too small for its text (a wrapped hint whose
// lower lines are cut off, a caption cut at the right), widgets drawn over each other, a queue list
// squeezed below a few rows, or an Options page that scrolls although it fits. Checked on every
// Options page and on Queue & Activity at the window sizes of the screens a person has: a 1280x720
// screen (the window at its smallest, 1200x680), a 1366x768 laptop (1286x680), the default window
// (1480x940) and a maximised window on a 1920x1080 screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "qt_app.h"
#include "support/test_env.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/options/options_view.h"
#include "ui/queue/queue_page.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

const QSize WINDOW_SIZES[] = {QSize(1200, 680), QSize(1286, 680), QSize(1480, 940),
                              QSize(1920, 1050)};

std::string describe(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget))
    return "label \"" + label->text().left(40).toStdString() + "\"";
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    return std::string(widget->metaObject()->className()) + " \"" + button->text().toStdString() +
           "\"";
  const auto* group = qobject_cast<const QGroupBox*>(widget);
  std::string name = widget->metaObject()->className();
  if (!widget->objectName().isEmpty()) name += " " + widget->objectName().toStdString();
  return name + (group ? " \"" + group->title().toStdString() + "\"" : std::string());
}

// Every fault among the shown widgets of `page`, one line each.
std::vector<std::string> layout_faults(QWidget* page) {
  std::vector<std::string> faults;
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                         : label->minimumSizeHint().height();
    if (label->height() < needed)
      faults.push_back(describe(label) + " is " + std::to_string(label->height()) +
                       " px high for text needing " + std::to_string(needed));
    if (!label->wordWrap() && label->width() < label->minimumSizeHint().width())
      faults.push_back(describe(label) + " is cut at the right");
  }
  for (QGroupBox* group : page->findChildren<QGroupBox*>()) {
    if (!group->isVisible()) continue;
    std::vector<QWidget*> children;
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible() && !child->isWindow()) children.push_back(child);
    for (size_t i = 0; i < children.size(); ++i) {
      if (!group->rect().contains(children[i]->geometry()))
        faults.push_back(describe(children[i]) + " sticks out of " + describe(group));
      for (size_t j = i + 1; j < children.size(); ++j)
        if (children[i]->geometry().intersects(children[j]->geometry()))
          faults.push_back(describe(children[i]) + " overlaps " + describe(children[j]) + " in " +
                           describe(group));
    }
  }
  return faults;
}

// The controls a person reads or clicks on a page without groups: every shown button, label, text
// field, drop-down, spin box, slider, progress bar, list and tab set. No two may share a pixel,
// each must lie inside the page and none may be squeezed below the height it needs.
std::vector<std::string> control_faults(QWidget* page) {
  std::vector<QWidget*> controls;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    const bool control =
        qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
        qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
        qobject_cast<QSlider*>(w) || qobject_cast<QProgressBar*>(w) ||
        qobject_cast<QTreeView*>(w) || qobject_cast<QTabBar*>(w) ||
        (qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()));
    if (control) controls.push_back(w);
  }
  std::vector<std::string> faults;
  const auto on_page = [page](const QWidget* w) {
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
  };
  for (size_t i = 0; i < controls.size(); ++i) {
    const QRect a = on_page(controls[i]);
    if (!page->rect().contains(a))
      faults.push_back(describe(controls[i]) + " reaches out of the page");
    // A control may be kept lower than its hint on purpose (a fixed-size icon button, a thin bar).
    const int needed =
        std::min(controls[i]->minimumSizeHint().height(), controls[i]->maximumHeight());
    if (controls[i]->height() < needed)
      faults.push_back(describe(controls[i]) + " is squeezed to " +
                       std::to_string(controls[i]->height()) + " px");
    for (size_t j = i + 1; j < controls.size(); ++j) {
      if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i]))
        continue;
      if (a.intersects(on_page(controls[j])))
        faults.push_back(describe(controls[i]) + " overlaps " + describe(controls[j]));
    }
  }
  return faults;
}

std::string size_text(QSize size) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

struct Window {
  bool qt_ready = (test::qt_app(), true);
  test::TempDir config;
  QMainWindow root;
  std::unique_ptr<TrevanaWindow> app;
  Window() {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    app = std::make_unique<TrevanaWindow>(&root, AppCore::Options{test::install_dir()});
    root.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
  }
  // True when the window could take the size (its content does not ask for more).
  bool resize(QSize size) {
    root.resize(size);
    QCoreApplication::processEvents();
    return root.size() == size;
  }
};

TEST(WindowLayout, NoOptionsPageClipsATextOrDrawsWidgetsOverEachOther) {
  Window w;
  QTabWidget* tabs = w.app->options_view->options_tabs;
  for (const QSize size : WINDOW_SIZES) {
    ASSERT_TRUE(w.resize(size)) << size_text(size) << ": the window asks for "
                                << size_text(w.root.size());
    w.app->main_view_tabs->setCurrentIndex(0);
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QCoreApplication::processEvents();
      for (const std::string& fault : layout_faults(tabs->widget(i)))
        ADD_FAILURE() << tabs->tabText(i).toStdString() << " at " << size_text(size) << ": "
                      << fault;
    }
  }
}

// A page scrolls only when the window is too small for it: never sideways, and not at all from
// the default size on.
TEST(WindowLayout, OptionsPagesScrollOnlyWhereTheyMust) {
  Window w;
  QTabWidget* tabs = w.app->options_view->options_tabs;
  w.app->main_view_tabs->setCurrentIndex(0);
  for (const QSize size : WINDOW_SIZES) {
    ASSERT_TRUE(w.resize(size));
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QCoreApplication::processEvents();
      auto* scroll = qobject_cast<QScrollArea*>(tabs->widget(i));
      ASSERT_NE(scroll, nullptr);
      const std::string where = tabs->tabText(i).toStdString() + " at " + size_text(size);
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << where << " scrolls sideways";
      if (size.height() >= 940) {
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
            << where << " scrolls: it needs " << scroll->widget()->minimumSizeHint().height()
            << " px of " << scroll->viewport()->height();
      }
      // Where it scrolls, it is because the page needs the height.
      if (scroll->verticalScrollBar()->isVisible()) {
        EXPECT_GT(scroll->widget()->minimumSizeHint().height(), scroll->viewport()->height())
            << where;
      }
    }
  }
}

TEST(WindowLayout, QueueAndActivityKeepsEveryControlClearAndTheListReadable) {
  Window w;
  w.app->main_view_tabs->setCurrentIndex(1);
  QTreeView* list = w.app->queue_activity_page->queue_page->queue_list;
  const int row_height = 30;
  int smallest_list = 0;
  int largest_list = 0;
  for (const QSize size : WINDOW_SIZES) {
    ASSERT_TRUE(w.resize(size)) << size_text(size) << ": the window asks for "
                                << size_text(w.root.size());
    for (const std::string& fault : control_faults(w.app->queue_view))
      ADD_FAILURE() << "Queue & Activity at " << size_text(size) << ": " << fault;
    for (const std::string& fault : layout_faults(w.app->queue_view))
      ADD_FAILURE() << "Queue & Activity at " << size_text(size) << ": " << fault;
    // At least a few rows fit below the column headings.
    const int rows = list->viewport()->height() / row_height;
    EXPECT_GE(rows, 3) << size_text(size);
    if (!smallest_list) smallest_list = list->height();
    largest_list = list->height();
  }
  // The list takes the spare height of a larger window.
  EXPECT_GE(largest_list, smallest_list + 300);
}

}  // namespace
}  // namespace trevana
