// The Active Encodes window: one row per running encode (file name, a progress bar, speed, percent
// and remaining time), opened by "View Active Jobs".
//
// Rows are rebuilt only when the sequence of running sources changes; otherwise each update only
// sets values, so frequent progress does not churn widgets.
//
// UI thread only. The window deletes itself when closed; holders keep a QPointer.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <string>
#include <vector>

#include "app/host.h"

class QVBoxLayout;

namespace trevana {

class ActiveEncodesWindow : public QWidget {
  Q_OBJECT
 public:
  // A top-level window that belongs to `owner` (kept above it).
  explicit ActiveEncodesWindow(QWidget* owner);

  // The header text and the rows, in display order.
  void show_rows(const std::string& header, const std::vector<ActiveEncodeRow>& rows);

  QLabel* header_label() const { return header_; }
  int row_count() const { return static_cast<int>(rows_.size()); }

 private:
  struct RowWidgets {
    std::string src_path;
    QWidget* frame = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* speed = nullptr;
    QLabel* percent = nullptr;
    QLabel* eta = nullptr;
  };
  void rebuild(const std::vector<ActiveEncodeRow>& rows);

  QLabel* header_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  std::vector<RowWidgets> rows_;
};

}  // namespace trevana
