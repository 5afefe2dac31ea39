// The "Video" options page: the "Presets" group (video and quality presets with their hints) and
// the "Output" group (target, format, encoder, speed, size, CRF and the hardware rate control).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>

#include "ui/options/options_outputs.h"

namespace trevana {

class Settings;

class VideoPage : public QWidget {
  Q_OBJECT
 public:
  VideoPage(Settings& settings, const OptionsOutputs& outputs, QWidget* parent = nullptr);

 private:
  friend struct OptionsPageTestAccess;
  struct Widgets {
    QComboBox* video_preset_combo = nullptr;
    QComboBox* quality_preset_combo = nullptr;
    QLabel* smart_preset_hint = nullptr;
    QLabel* warning_label_preset = nullptr;
    QLabel* hardware_hint_label = nullptr;  // the Hardware Targets that cannot run here
    QComboBox* hardware_target_combo = nullptr;
    QCheckBox* gpu_decode_scale_check = nullptr;
    QComboBox* output_format_combo = nullptr;
    QCheckBox* force_10bit_check = nullptr;
    QCheckBox* sdr_to_hdr10_check = nullptr;
    QComboBox* encoder_combo = nullptr;
    QComboBox* preset_combo = nullptr;
    QComboBox* resolution_combo = nullptr;
    QCheckBox* preserve_aspect_ratio_check = nullptr;
    QComboBox* orientation_combo = nullptr;
    QComboBox* framerate_combo = nullptr;
    QSlider* quality_slider = nullptr;
    QLabel* quality_label = nullptr;
    QCheckBox* auto_crf_check = nullptr;
    QGroupBox* video_rate_frame = nullptr;
    QLabel* video_rate_hint_label = nullptr;
    QComboBox* video_rate_mode_combo = nullptr;
    QLineEdit* video_bitrate_entry = nullptr;
    QLineEdit* video_maxrate_entry = nullptr;
    QLineEdit* video_bufsize_entry = nullptr;
  };
  Widgets w_;
};

}  // namespace trevana
