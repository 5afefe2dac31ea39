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

 private:
  friend struct OptionsPageTestAccess;
  struct Widgets {
    QComboBox* audio_policy_combo = nullptr;
    QLabel* audio_policy_hint = nullptr;
    QComboBox* audio_bitrate_combo = nullptr;
    QComboBox* audio_codec_combo = nullptr;
    QComboBox* sample_rate_combo = nullptr;
    QComboBox* audio_channels_combo = nullptr;
    QComboBox* audio_volume_combo = nullptr;
    QCheckBox* normalize_audio_check = nullptr;
    QCheckBox* remove_audio_check = nullptr;
    QCheckBox* audio_only_check = nullptr;
  };
  Widgets w_;
};

}  // namespace trevana
