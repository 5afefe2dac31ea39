// The "Audio" options page: the audio policy with its detail lists ("Encoding") and volume,
// normalisation, removal and the audio-only switch ("Processing").
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "ui/options/options_outputs.h"

namespace trevana {

class Settings;

class AudioPage : public QWidget {
  Q_OBJECT
 public:
  AudioPage(Settings& settings, const OptionsOutputs& outputs, QWidget* parent = nullptr);

  QComboBox* audio_policy_combo;
  QLabel* audio_policy_hint;
  QComboBox* audio_bitrate_combo;
  QComboBox* audio_codec_combo;
  QComboBox* sample_rate_combo;
  QComboBox* audio_channels_combo;
  QComboBox* audio_volume_combo;
  QCheckBox* normalize_audio_check;
  QCheckBox* remove_audio_check;
  QCheckBox* audio_only_check;
};

}  // namespace trevana
