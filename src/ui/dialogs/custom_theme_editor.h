// "Edit Custom Theme": one row per palette key (its label, the colour text, a swatch and
// "Choose..."), in four framed sections, with "Apply Theme" and "Cancel".
//
// The dialog edits texts only. What the custom palette holds before editing, which texts are
// colours and what "Apply Theme" keeps are the theme logic's: `apply` gets every key's entry text
// and returns the keys it refused (kept at their previous value), which the dialog names by their
// labels, with the refused text, before it closes.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace trevana {

class CustomThemeEditor : public QDialog {
  Q_OBJECT
 public:
  struct Section {
    std::string title;
    std::vector<std::string> keys;
  };
  struct Model {
    std::vector<Section> sections;
    std::map<std::string, std::string> values;                 // key -> colour text
    std::function<std::string(const std::string& key)> label;  // the key's editor label
    std::function<std::vector<std::string>(const std::map<std::string, std::string>&)> apply;
    // The colour chooser; nothing when cancelled. Default: QColorDialog.
    std::function<std::optional<QColor>(const QColor& start, const QString& title, QWidget* owner)>
        choose_colour;
  };

  CustomThemeEditor(Model model, QWidget* parent);

  std::map<std::string, QLineEdit*> entries;
  std::map<std::string, QWidget*> swatches;
  std::map<std::string, QPushButton*> choose_buttons;
  QPushButton* apply_button;
  QPushButton* cancel_button;

  void choose(const std::string& key);
  void apply_theme();

 private:
  void paint_swatch(const std::string& key, const QColor& colour);
  // The label shown beside a key's field (the key itself when it has none).
  QString label_of(const std::string& key) const;

  Model model_;
};

}  // namespace trevana
