#include "ui/options/options_view.h"

#include <QGroupBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/binding/binder.h"
#include "ui/frame/status_line.h"
#include "ui/theme/style_role.h"
#include "ui/options/audio_page.h"
#include "ui/options/cleanup_page.h"
#include "ui/options/simple_pages.h"
#include "ui/options/subtitles_page.h"
#include "ui/options/trim_page.h"
#include "ui/options/upscale_page.h"
#include "ui/options/video_page.h"
#include "ui/options/wheel_guard.h"

namespace trevana {

namespace {

// Keeps each tab's enabled state in line with its value and brings a tab to the front on request.
class TabStateBinder : public Binder {
 public:
  TabStateBinder(QTabWidget* tabs, const OptionsOutputs& outputs)
      : Binder(tabs), tabs_(tabs), enabled_(outputs.tab_enabled) {
    for (const auto& value : enabled_) watch(value);
    if (outputs.subscribe_tab_to_front)
      unsubscribe_front_ = outputs.subscribe_tab_to_front([this](int index) {
        if (index >= 0 && index < tabs_->count()) tabs_->setCurrentIndex(index);
      });
    refresh();
  }
  ~TabStateBinder() override {
    if (unsubscribe_front_) unsubscribe_front_();
  }
  void refresh() override {
    for (int i = 0; i < tabs_->count() && i < static_cast<int>(enabled_.size()); ++i)
      tabs_->setTabEnabled(i, enabled_[i].get());
  }

 private:
  QTabWidget* tabs_;
  std::vector<Bindable<bool>> enabled_;
  std::function<void()> unsubscribe_front_;
};

}  // namespace

OptionsView::OptionsView(const Pages& all, const OptionsOutputs& outputs, QWidget* parent)
    : QWidget(parent), pages(all) {
  auto* cell = new QVBoxLayout(this);
  cell->setContentsMargins(4, 4, 4, 4);
  auto* group = new QGroupBox("Options", this);
  cell->addWidget(group);
  auto* inner = new QVBoxLayout(group);
  inner->setContentsMargins(10, 8, 10, 10);
  options_tabs = new QTabWidget(group);
  options_tabs->setObjectName("options_tabs");
  inner->addWidget(options_tabs);
  const std::pair<QWidget*, const char*> tabs[] = {
      {pages.video, "Video"},         {pages.upscale, "Upscale"}, {pages.audio, "Audio"},
      {pages.subtitles, "Subtitles"}, {pages.trim, "Trim"},       {pages.delay, "Delay"},
      {pages.naming, "Naming"},       {pages.skips, "Skips"},     {pages.cleanup, "Cleanup"}};
  for (const auto& [page, title] : tabs) {
    // Below the page's natural height (the smallest window on a short screen) the page scrolls
    // instead of being squeezed until its rows draw over each other.
    auto* scroll = new QScrollArea(options_tabs);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    // The tab's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    keep_wheel_for_scrolling(page);
    options_tabs->addTab(scroll, title);
  }
  new TabStateBinder(options_tabs, outputs);
  status_line = new StatusLine(group);
  status_line->setObjectName("options_status_line");
  set_role(status_line, "Panel.Info");  // on the group's panel, in the colour of its notes
  inner->addWidget(status_line);
}

int OptionsView::tab_index(const QString& title) const {
  for (int i = 0; i < options_tabs->count(); ++i)
    if (options_tabs->tabText(i) == title) return i;
  return -1;
}

QWidget* OptionsView::page_widget(int index) const {
  auto* scroll = qobject_cast<QScrollArea*>(options_tabs->widget(index));
  return scroll ? scroll->widget() : nullptr;
}

}  // namespace trevana
