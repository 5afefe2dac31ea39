// What a person would see as broken on a page: a label too small for its text (a wrapped hint whose
// lower lines are cut off, a caption cut at the right) or widgets of one group drawn over each
// other. Checked on every Options page and on Queue & Activity, at the window's default size and at
// its smallest.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTest>

#include "qt_app.h"
#include "support/test_env.h"
#include "ui/my_app.h"
#include "ui/options/options_view.h"

namespace trevana {
namespace {

std::string describe(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget))
    return "label \"" + label->text().left(40).toStdString() + "\"";
  const auto* group = qobject_cast<const QGroupBox*>(widget);
  return std::string(widget->metaObject()->className()) +
         (group ? " \"" + group->title().toStdString() + "\"" : std::string());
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

TEST(WindowLayout, NoPageClipsATextOrDrawsWidgetsOverEachOther) {
  test::qt_app();
  test::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  QMainWindow root;
  MyApp my_app(&root, {test::install_dir()});
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  QTabWidget* tabs = my_app.options_view->options_tabs;

  for (const QSize size : {QSize(1480, 940), QSize(1220, 780)}) {
    root.resize(size);
    my_app.main_view_tabs->setCurrentIndex(0);
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QCoreApplication::processEvents();
      for (const std::string& fault : layout_faults(tabs->widget(i)))
        ADD_FAILURE() << tabs->tabText(i).toStdString() << " at " << size.width() << "x"
                      << size.height() << ": " << fault;
    }
    my_app.main_view_tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    for (const std::string& fault : layout_faults(my_app.queue_view))
      ADD_FAILURE() << "Queue & Activity at " << size.width() << "x" << size.height() << ": "
                    << fault;
  }
}

}  // namespace
}  // namespace trevana
