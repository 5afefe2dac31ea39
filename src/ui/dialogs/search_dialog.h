// The "Search Queue" dialog: asks for the queue search text.
//
// Its answer: "Search" or Return gives the entry's text trimmed, "Clear" gives the empty text, and
// "Cancel", Escape or closing the window give nothing (the caller keeps its search).
//
// UI thread only. `ask` runs a nested event loop; the bridge keeps draining the core's work
// meanwhile.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;

namespace trevana {

class SearchDialog : public QDialog {
  Q_OBJECT
 public:
  SearchDialog(QWidget* owner, const QString& current_search);

  // Opens the dialog modally over `owner`, centred on it, and returns the answer.
  static std::optional<QString> ask(QWidget* owner, const QString& current_search);

  // The answer once the dialog has closed (nothing while open or after a cancel).
  const std::optional<QString>& answer() const { return answer_; }

  QLineEdit* entry() const { return entry_; }
  QPushButton* search_button() const { return search_; }
  QPushButton* clear_button() const { return clear_; }
  QPushButton* cancel_button() const { return cancel_; }

  // Centres the dialog on `owner`: its left edge is the owner's left edge + max(0, (owner width −
  // dialog width) / 2), likewise vertically.
  void centre_on(const QWidget* owner);

 private:
  QLineEdit* entry_ = nullptr;
  QPushButton* search_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::optional<QString> answer_;
};

}  // namespace trevana
