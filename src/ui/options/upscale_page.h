// The "Upscale" options page: the upscale path, the enhanced FFmpeg filters and the AI engine with
// its "AI Setup" button.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <functional>

namespace trevana {

class Settings;

class UpscalePage : public QWidget {
  Q_OBJECT
 public:
  // `download_ai_engine` is the "AI Setup" button's action.
  UpscalePage(Settings& settings, std::function<void()> download_ai_engine,
              QWidget* parent = nullptr);

 private:
  friend struct OptionsPageTestAccess;
  struct Widgets {
    QRadioButton* mode_off = nullptr;
    QRadioButton* mode_ffmpeg_basic = nullptr;
    QRadioButton* mode_ffmpeg_enhanced = nullptr;
    QRadioButton* mode_ai = nullptr;
    QComboBox* ai_profile_combo = nullptr;
    QComboBox* ai_model_combo = nullptr;
    QPushButton* ai_setup_button = nullptr;
  };
  Widgets w_;
};

}  // namespace trevana
