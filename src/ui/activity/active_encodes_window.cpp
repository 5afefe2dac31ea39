/*
 * Shows the running encodes as a scrolling column of panels. show_rows is the entry point: it
 * compares the source paths with those kept in rows_, calls rebuild if they differ, and then
 * writes the current values into the widgets by index. After that step rows_ and the given rows
 * have the same length and order, which the index access depends on.
 */
#include "ui/activity/active_encodes_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/qt_host.h"
#include "ui/style_role.h"

namespace trevana {

ActiveEncodesWindow::ActiveEncodesWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Active Encodes"));
  resize(760, 520);
  setMinimumSize(560, 260);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);

  header_ = new QLabel(QStringLiteral("Active encodes"), this);
  set_style_role(header_, "Header");
  layout->addWidget(header_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* container = new QWidget(scroll);
  rows_layout_ = new QVBoxLayout(container);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(10);
  // This stretch stays the last layout item and keeps a few rows at the top instead of spread over
  // the height.
  rows_layout_->addStretch(1);
  scroll->setWidget(container);
  layout->addWidget(scroll, 1);

  auto* close_row = new QHBoxLayout();
  close_row->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  close_row->addWidget(close);
  layout->addLayout(close_row);
}

void ActiveEncodesWindow::rebuild(const std::vector<ActiveEncodeRow>& rows) {
  // Deleting a frame also deletes its labels and bar and takes it out of the layout, so only the
  // stretch remains.
  for (auto& row : rows_) delete row.frame;
  rows_.clear();
  for (const auto& source : rows) {
    RowWidgets row;
    row.src_path = source.src_path;
    row.frame = new QWidget();
    set_style_role(row.frame, "Panel");
    auto* grid = new QGridLayout(row.frame);
    grid->setContentsMargins(8, 6, 8, 6);
    auto* name = new QLabel(to_qstring(source.file_name), row.frame);
    set_style_role(name, "Panel");
    grid->addWidget(name, 0, 0, 1, 4);
    row.bar = new QProgressBar(row.frame);
    row.bar->setRange(0, 100);
    row.bar->setTextVisible(false);
    grid->addWidget(row.bar, 1, 0);
    row.speed = new QLabel(row.frame);
    row.percent = new QLabel(row.frame);
    row.eta = new QLabel(row.frame);
    for (QLabel* label : {row.speed, row.percent, row.eta}) set_style_role(label, "Panel");
    grid->addWidget(row.speed, 1, 1);
    grid->addWidget(row.percent, 1, 2);
    grid->addWidget(row.eta, 1, 3);
    grid->setColumnStretch(0, 1);
    // With only the stretch present the count is 1 and the first row goes in at 0, the next at 1.
    // Inserting also gives the frame its parent.
    rows_layout_->insertWidget(rows_layout_->count() - 1, row.frame);  // above the stretch
    rows_.push_back(row);
  }
}

void ActiveEncodesWindow::show_rows(const std::string& header,
                                    const std::vector<ActiveEncodeRow>& rows) {
  bool same = rows.size() == rows_.size();
  // Position counts: the same paths in another order cause a rebuild too.
  for (size_t i = 0; same && i < rows.size(); ++i) same = rows[i].src_path == rows_[i].src_path;
  if (!same) rebuild(rows);
  header_->setText(to_qstring(header));
  for (size_t i = 0; i < rows.size(); ++i) {
    // The cast drops the fraction, so 99.9 shows as 99 and the bar is full only at 100.
    rows_[i].bar->setValue(static_cast<int>(rows[i].percent));
    rows_[i].speed->setText(to_qstring(rows[i].speed_text));
    rows_[i].percent->setText(to_qstring(rows[i].percent_text));
    rows_[i].eta->setText(to_qstring(rows[i].eta_text));
  }
}

}  // namespace trevana
