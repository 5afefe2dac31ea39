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

  QComboBox* video_preset_combo;
  QComboBox* quality_preset_combo;
  QLabel* smart_preset_hint;
  QLabel* warning_label_preset;
  QLabel* hardware_hint_label;  // the Hardware Targets that cannot run here
  QComboBox* hardware_target_combo;
  QCheckBox* gpu_decode_scale_check;
  QComboBox* output_format_combo;
  QCheckBox* force_10bit_check;
  QCheckBox* sdr_to_hdr10_check;
  QComboBox* encoder_combo;
  QComboBox* preset_combo;
  QComboBox* resolution_combo;
  QCheckBox* preserve_aspect_ratio_check;
  QComboBox* orientation_combo;
  QComboBox* framerate_combo;
  QSlider* quality_slider;
  QLabel* quality_label;
  QCheckBox* auto_crf_check;
  QGroupBox* video_rate_frame;
  QLabel* video_rate_hint_label;
  QComboBox* video_rate_mode_combo;
  QLineEdit* video_bitrate_entry;
  QLineEdit* video_maxrate_entry;
  QLineEdit* video_bufsize_entry;
};

}  // namespace trevana
