// The "Subtitles" options page: file-name sanitising, the subtitle mode and a subtitle file chosen
// by hand.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <functional>

namespace trevana {

class Settings;

class SubtitlesPage : public QWidget {
  Q_OBJECT
 public:
  // `choose_file` asks for a subtitle file (empty: cancelled); default: the file chooser.
  SubtitlesPage(Settings& settings, std::function<QString(QWidget*)> choose_file = {},
                QWidget* parent = nullptr);

  // "Pick": stores the chosen file in manual_subtitle_file; cancelling changes nothing.
  void browse_subtitle_file();

 private:
  friend struct OptionsPageTestAccess;
  struct Widgets {
    QRadioButton* mode_none = nullptr;
    QRadioButton* mode_remove = nullptr;
    QRadioButton* mode_embed = nullptr;
    QRadioButton* mode_burn = nullptr;
    QLineEdit* manual_subtitle_entry = nullptr;
    QPushButton* pick_button = nullptr;
  };
  Widgets w_;

  Settings& settings_;
  std::function<QString(QWidget*)> choose_file_;
};

}  // namespace trevana
