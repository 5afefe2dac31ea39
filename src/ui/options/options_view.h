// The "Options" main view: the group "Options" holding the nine option pages in their tab set.
// The audio-only switch disables some tabs and brings one to the front; the view follows the
// bound tab outputs for that.
#pragma once

#include <QTabWidget>
#include <QWidget>

#include "ui/options/options_outputs.h"

namespace trevana {

class Settings;
class VideoPage;
class UpscalePage;
class AudioPage;
class SubtitlesPage;
class TrimPage;
class DelayPage;
class NamingPage;
class SkipsPage;
class CleanupPage;
class Binder;
class StatusLine;

class OptionsView : public QWidget {
  Q_OBJECT
 public:
  struct Pages {
    VideoPage* video;
    UpscalePage* upscale;
    AudioPage* audio;
    SubtitlesPage* subtitles;
    TrimPage* trim;
    DelayPage* delay;
    NamingPage* naming;
    SkipsPage* skips;
    CleanupPage* cleanup;
  };

  // Takes the nine pages (in their display order) and the tab outputs.
  OptionsView(const Pages& pages, const OptionsOutputs& outputs, QWidget* parent = nullptr);

  QTabWidget* options_tabs;
  Pages pages;
  // The answers to what the person does on these pages (Run Cleanup, Help) appear here.
  StatusLine* status_line;

  int tab_index(const QString& title) const;
  // The page shown by tab `index` (each tab holds its page in a scroll area); null when none.
  QWidget* page_widget(int index) const;
};

}  // namespace trevana
