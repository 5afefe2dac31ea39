/*
 * Lays out the run buttons, the progress display and the inner tabs, and keeps them current.
 * Button clicks go straight to the queue runner, while button texts and styles arrive through
 * apply_run_buttons. Progress is pulled instead: a timer calls poll_progress, which takes a
 * snapshot when the revision has changed and passes it to apply_progress, which also feeds the
 * Active Encodes window while it is open. shown_revision_ ties these steps together, and resetting
 * it forces a redraw.
 */
#include "ui/activity/queue_activity_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_core.h"
#include "ui/activity/active_encodes_window.h"
#include "ui/activity/log_view.h"
#include "ui/frame/status_line.h"
#include "ui/qt_host.h"
#include "ui/queue/queue_page.h"
#include "ui/style_role.h"

namespace trevana {

namespace {

QProgressBar* progress_bar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setMinimumWidth(300);
  return bar;
}

// Clamped first, then rounded to the nearest whole number: 62.5 gives 63, -3 gives 0, and 100
// gives 100.5, cut to 100.
int bar_value(double percent) { return static_cast<int>(std::clamp(percent, 0.0, 100.0) + 0.5); }

}  // namespace

QueueActivityPage::QueueActivityPage(AppCore& core, QWidget* parent)
    : QWidget(parent), core_(core) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* frame = new QWidget(this);
  outer->addWidget(frame);
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(6);

  // Row 0: the run buttons at the right end.
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(16);
  buttons->setContentsMargins(0, 0, 8, 0);
  status_line = new StatusLine(frame);
  status_line->setObjectName(QStringLiteral("activity_status_line"));
  // The stretch factor gives the status line all the spare width, which pushes the buttons added
  // after it to the right.
  buttons->addWidget(status_line, 1, Qt::AlignVCenter);
  // Adds each button to the row as it is created, so the order of the calls below is the order on
  // screen.
  auto run_button = [&](const char* name, const char* text, auto handler) {
    auto* b = new QPushButton(QString::fromUtf8(text), frame);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, handler);
    buttons->addWidget(b);
    return b;
  };
  // The click handlers keep a reference to the runner object itself, not to core_.runner, so that
  // object must stay in place for as long as the buttons can be clicked.
  QueueRunner& runner = *core_.runner;
  start_button = run_button("start_button", "Start", [&runner] { runner.start_queue_thread(); });
  pause_button = run_button("pause_button", "Pause", [&runner] { runner.toggle_pause(); });
  soft_stop_button =
      run_button("soft_stop_button", "Stop After File", [&runner] { runner.soft_stop(); });
  force_stop_button =
      run_button("force_stop_button", "Force Stop", [&runner] { runner.force_stop(); });
  set_style_role(start_button, "Primary");
  set_style_role(soft_stop_button, "StopAfter");
  set_style_role(force_stop_button, "Danger");
  grid->addLayout(buttons, 0, 0);
  // The spacer is 24 - 6 = 18 pixels high and takes grid row 1. The row numbers in the notes below
  // therefore count visible groups, not grid rows: the file line is in grid row 2 and the tabs are
  // in 6.
  grid->addItem(new QSpacerItem(0, 24 - grid->verticalSpacing()), 1, 0);

  // Row 1: the current-file line.
  auto* file_line = new QHBoxLayout();
  current_file_label = new QLabel(QStringLiteral("Ready"), frame);
  current_file_label->setObjectName(QStringLiteral("current_file_label"));
  current_file_label->setMinimumWidth(1);  // a long file name must not widen the window
  set_style_role(current_file_label, "Header");
  file_line->addWidget(current_file_label, 1);
  active_progress_button = new QPushButton(QStringLiteral("View Active Jobs"), frame);
  active_progress_button->setObjectName(QStringLiteral("active_progress_button"));
  connect(active_progress_button, &QPushButton::clicked, this,
          &QueueActivityPage::show_active_progress_window);
  file_line->addWidget(active_progress_button);
  grid->addLayout(file_line, 2, 0);

  // Row 2: the file progress.
  auto* file_progress = new QHBoxLayout();
  progress = progress_bar(frame);
  progress->setObjectName(QStringLiteral("progress"));
  file_progress->addWidget(progress, 1);
  progress_percent_label = new QLabel(QStringLiteral("0%"), frame);
  progress_percent_label->setObjectName(QStringLiteral("progress_percent_label"));
  file_progress->addWidget(progress_percent_label);
  // As wide as the widest percentage, so the bar does not move as the figure grows.
  progress_percent_label->setMinimumWidth(
      progress_percent_label->fontMetrics().horizontalAdvance(QStringLiteral("100.0%")));
  progress_percent_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addLayout(file_progress, 3, 0);

  // Row 3: the queue progress.
  auto* queue_caption = new QLabel(QStringLiteral("Queue Progress"), frame);
  set_style_role(queue_caption, "Muted");
  grid->addWidget(queue_caption, 4, 0);
  auto* queue_progress = new QHBoxLayout();
  total_progress = progress_bar(frame);
  total_progress->setObjectName(QStringLiteral("total_progress"));
  queue_progress->addWidget(total_progress, 1);
  total_progress_percent_label = new QLabel(QStringLiteral("0%"), frame);
  total_progress_percent_label->setObjectName(QStringLiteral("total_progress_percent_label"));
  queue_progress->addWidget(total_progress_percent_label);
  total_progress_percent_label->setMinimumWidth(
      total_progress_percent_label->fontMetrics().horizontalAdvance(QStringLiteral("100.0%")));
  total_progress_percent_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addLayout(queue_progress, 5, 0);

  // Row 4: the inner tab set.
  tab_control = new QTabWidget(frame);
  tab_control->setObjectName(QStringLiteral("tab_control"));
  queue_page = new QueuePage(core_, tab_control);
  tab_control->addTab(queue_page, QStringLiteral("Queue"));
  auto text_page = [this](const char* name, const char* title, const char* initial) {
    auto* view = new LogView(tab_control);
    view->setObjectName(QString::fromLatin1(name));
    // The added line break makes the initial text a complete line, so text appended later starts
    // on a line of its own and line_count gives 1.
    if (initial) view->append_text(QString::fromUtf8(initial) + QLatin1Char('\n'), false);
    tab_control->addTab(view, QString::fromUtf8(title));
    return view;
  };
  status_tab = text_page("status_tab", "Status Log", nullptr);
  debug_tab = text_page("debug_tab", "Debug Log", nullptr);
  history_tab = text_page("history_tab", "History", "History appears after the first conversion.");
  stats_tab =
      text_page("stats_tab", "Progress", "Queue progress appears after the first conversion.");
  auto* tabs_margin = new QVBoxLayout();
  tabs_margin->setContentsMargins(10, 10, 10, 10);
  tabs_margin->addWidget(tab_control);
  grid->addLayout(tabs_margin, 6, 0);
  // Only the tabs grow with the window; the rows above keep their height.
  grid->setRowStretch(6, 1);

  // Polling four times a second limits the redraws: however many changes fall between two ticks,
  // they cost one update.
  progress_timer_.setInterval(250);
  connect(&progress_timer_, &QTimer::timeout, this, &QueueActivityPage::poll_progress);
  progress_timer_.start();
}

void QueueActivityPage::poll_progress() {
  // Comparing revisions first avoids taking a snapshot and touching the widgets when nothing has
  // changed.
  if (!core_.progress || core_.progress->revision() == shown_revision_) return;
  const ProgressSnapshot snapshot = core_.progress->progress_snapshot();
  // Stores the snapshot's own revision, not the one tested above. If progress moves from 7 to 8
  // between the two calls, 8 is what gets drawn and remembered, so the next tick neither misses it
  // nor draws it again.
  shown_revision_ = snapshot.revision;
  apply_progress(snapshot);
}

// Pairs each button with its state so that text and style are set in one loop. The clear button
// belongs to the queue page, which the constructor must have created by then. The pointers into
// buttons are used only during this call.
void QueueActivityPage::apply_run_buttons(const Host::RunButtons& buttons) {
  const std::pair<QPushButton*, const Host::RunButton*> pairs[] = {
      {start_button, &buttons.start},
      {pause_button, &buttons.pause},
      {soft_stop_button, &buttons.soft_stop},
      {force_stop_button, &buttons.force_stop},
      {queue_page->clear_queue_button, &buttons.clear_queue}};
  for (const auto& [widget, state] : pairs) {
    widget->setText(to_qstring(state->text));
    set_style_role(widget, to_qstring(state->role));
  }
}

void QueueActivityPage::apply_progress(const ProgressSnapshot& display) {
  current_file_label->setText(to_qstring(display.current_file_text));
  // The bar is rounded here, but the label next to it uses the snapshot's ready text, so the two
  // can differ by a fraction.
  progress->setValue(bar_value(display.file_progress));
  progress_percent_label->setText(to_qstring(display.file_progress_label));
  total_progress->setValue(bar_value(display.queue_progress));
  total_progress_percent_label->setText(to_qstring(display.queue_progress_label));
  // The window deletes itself on closing, so the pointer is tested before each use.
  if (active_window_) active_window_->show_rows(display.active_header, display.active_rows);
}

void QueueActivityPage::show_active_progress_window() {
  if (!active_window_) {
    // The owner is the top-level window holding this page, not the page, so the new window stays
    // above the whole application window.
    active_window_ = new ActiveEncodesWindow(window());
  }
  active_window_->show();
  // When the window is already open, show alone would leave it behind others; these two calls
  // bring it to the front and give it the focus.
  active_window_->raise();
  active_window_->activateWindow();
  // Without the reset, poll_progress would find the revision already shown and return, leaving a
  // new window without rows until the next change in progress.
  shown_revision_ = 0;  // the new window is drawn at once
  poll_progress();
}

}  // namespace trevana
