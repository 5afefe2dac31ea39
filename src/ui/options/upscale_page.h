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

  QRadioButton* mode_off;
  QRadioButton* mode_ffmpeg_basic;
  QRadioButton* mode_ffmpeg_enhanced;
  QRadioButton* mode_ai;
  QComboBox* ai_profile_combo;
  QComboBox* ai_model_combo;
  QPushButton* ai_setup_button;
};

}  // namespace trevana
