// The way tests reach the controls of the option pages. Each page keeps its controls private and
// names this struct its friend; the header lives with the tests, so the program itself cannot use
// it and talks to a page only through its public functions.
#pragma once

#include "ui/options/audio_page.h"
#include "ui/options/cleanup_page.h"
#include "ui/options/simple_pages.h"
#include "ui/options/subtitles_page.h"
#include "ui/options/trim_page.h"
#include "ui/options/upscale_page.h"
#include "ui/options/video_page.h"

namespace trevana {

struct OptionsPageTestAccess {
  static const VideoPage::Widgets& widgets(const VideoPage& page) { return page.w_; }
  static const UpscalePage::Widgets& widgets(const UpscalePage& page) { return page.w_; }
  static const AudioPage::Widgets& widgets(const AudioPage& page) { return page.w_; }
  static const SubtitlesPage::Widgets& widgets(const SubtitlesPage& page) { return page.w_; }
  static const TrimPage::Widgets& widgets(const TrimPage& page) { return page.w_; }
  static const DelayPage::Widgets& widgets(const DelayPage& page) { return page.w_; }
  static const NamingPage::Widgets& widgets(const NamingPage& page) { return page.w_; }
  static const CleanupPage::Widgets& widgets(const CleanupPage& page) { return page.w_; }
};

}  // namespace trevana
