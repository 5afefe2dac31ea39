#include "ui/options/options_view.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "ui/binding/binder.h"
#include "ui/options/audio_page.h"
#include "ui/options/cleanup_page.h"
#include "ui/options/simple_pages.h"
#include "ui/options/subtitles_page.h"
#include "ui/options/trim_page.h"
#include "ui/options/upscale_page.h"
#include "ui/options/video_page.h"

namespace trevana {

namespace {

// Enables the tabs not listed as disabled and brings the asked tab to the front.
class TabStateBinder : public Binder {
 public:
  TabStateBinder(QTabWidget* tabs, Bindable<std::vector<std::string>> disabled,
                 Bindable<std::string> front)
      : Binder(tabs), tabs_(tabs), disabled_(std::move(disabled)), front_(std::move(front)) {
    watch(disabled_);
    watch(front_);
    refresh();
  }
  void refresh() override {
    const std::vector<std::string> disabled = disabled_.get();
    for (int i = 0; i < tabs_->count(); ++i) {
      const std::string title = tabs_->tabText(i).toStdString();
      tabs_->setTabEnabled(i, std::find(disabled.begin(), disabled.end(), title) == disabled.end());
    }
    const QString front = QString::fromStdString(front_.get());
    for (int i = 0; i < tabs_->count() && !front.isEmpty(); ++i)
      if (tabs_->tabText(i) == front) tabs_->setCurrentIndex(i);
  }

 private:
  QTabWidget* tabs_;
  Bindable<std::vector<std::string>> disabled_;
  Bindable<std::string> front_;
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
  for (const auto& [page, title] : tabs) options_tabs->addTab(page, title);
  new TabStateBinder(options_tabs, outputs.disabled_option_tabs, outputs.front_option_tab);
}

int OptionsView::tab_index(const QString& title) const {
  for (int i = 0; i < options_tabs->count(); ++i)
    if (options_tabs->tabText(i) == title) return i;
  return -1;
}

}  // namespace trevana
