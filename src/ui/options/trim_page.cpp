/*
 * Lets the user choose a preview source, set a start and end within it and play that range in
 * ffplay. Picking a file starts a duration probe on a worker thread, whose answer is queued back
 * to the page's own thread and sets the range and the slider limits. Sliders and typed times both
 * write clip_start and clip_end, then go through update_clip_labels, which corrects the end if
 * needed and rewrites both entries. The settings hold the exact times and the sliders a
 * half-second approximation, so code that moves a slider blocks its signals to keep the rounded
 * value out of the settings.
 */
#include "ui/options/trim_page.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "engine/settings.h"
#include "engine/trim.h"
#include "policy/formatting.h"
#include "ui/binding/check_binder.h"
#include "ui/binding/line_edit_binder.h"
#include "ui/options/form.h"
#include "ui/theme/style_role.h"

namespace trevana {

namespace {

// The sliders count half seconds.
constexpr int STEPS_PER_SECOND = 2;

// Shared by the constructor and typed_seconds, which overwrites the note with a hint on bad input
// and puts this text back on the next valid time.
const char* const RANGE_NOTE =
    "The range applies to the files you queue from now on; files already in the queue keep the "
    "range they were queued with.";

QString clip_time(double seconds) { return QString::fromStdString(format_clip_time(seconds)); }

QString hms(double seconds) { return QString::fromStdString(format_hms(seconds)); }

QString default_choose_file(QWidget* parent) {
  return QFileDialog::getOpenFileName(
      parent, "Select video for trimming preview", QString(),
      QString::fromStdString("Video files (" + video_name_patterns() + ");;All files (*)"));
}

// `argv` needs at least one element: the first is the program and the rest are its arguments. They
// are passed as a list without a shell, so a path with spaces stays one argument. The detached
// child keeps running after the QProcess object here is gone. `error` is written on failure and
// must not be null.
bool default_launch(const std::vector<std::string>& argv, QString* error) {
  QStringList arguments;
  for (size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
  QProcess process;
  process.setProgram(QString::fromStdString(argv.front()));
  process.setArguments(arguments);
  if (process.startDetached()) return true;
  *error = process.errorString();
  return false;
}

// Any kind other than "warning" is shown as an error.
void default_message(QWidget* parent, const QString& kind, const QString& title,
                     const QString& text) {
  if (kind == "warning")
    QMessageBox::warning(parent, title, text);
  else
    QMessageBox::critical(parent, title, text);
}

}  // namespace

TrimPage::TrimPage(Settings& settings, Tools tools, QWidget* parent)
    : QWidget(parent), settings_(settings), tools_(std::move(tools)) {
  // Empty tools get their defaults here, so later code calls them unchecked. probe_duration has no
  // default; the worker tests it and treats a missing one as an unknown duration.
  if (!tools_.choose_file) tools_.choose_file = default_choose_file;
  if (!tools_.launch) tools_.launch = default_launch;
  if (!tools_.message)
    tools_.message = [this](const QString& kind, const QString& title, const QString& text) {
      default_message(this, kind, title, text);
    };

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->setSpacing(12);

  QGroupBox* source = make_group("Trim Source", this);
  auto* grid = new QGridLayout(source);
  grid->setContentsMargins(10, 8, 10, 10);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  grid->setColumnStretch(1, 1);
  w_.clip_enabled_check = make_check("Enable trim", source);
  bind_check(w_.clip_enabled_check, bind_bool(settings.at(setting::clip_enabled)));
  grid->addWidget(w_.clip_enabled_check, 0, 0, 1, 3);
  grid->addWidget(make_label("Preview Source", source), 1, 0);
  w_.clip_source_entry = make_entry(source);
  bind_line_edit(w_.clip_source_entry, bind_text(settings.at(setting::clip_source_file)));
  grid->addWidget(w_.clip_source_entry, 1, 1);
  w_.pick_button = new QPushButton("Pick", source);
  connect(w_.pick_button, &QPushButton::clicked, this, &TrimPage::browse_clip_source);
  grid->addWidget(w_.pick_button, 1, 2);
  w_.clip_info_label = make_hint("No video loaded.", 520, source);
  grid->addWidget(w_.clip_info_label, 2, 0, 1, 3);
  page->addWidget(source);

  QGroupBox* range = make_group("Trim Range", this);
  auto* rows = new QGridLayout(range);
  rows->setContentsMargins(10, 8, 10, 10);
  rows->setVerticalSpacing(6);
  rows->setColumnStretch(0, 1);
  w_.range_note_label = make_hint(RANGE_NOTE, 520, range, true);
  w_.range_note_label->setObjectName("trim_range_note");
  rows->addWidget(w_.range_note_label, 0, 0, 1, 2);
  // Fills two grid rows: caption and entry in `row`, the slider across both columns in `row + 1`.
  // The entry and slider come in as references to pointers, so the new widgets land directly in
  // w_.
  auto add_block = [&](int row, const QString& caption, QLineEdit*& entry, QSlider*& slider,
                       const char* name) {
    rows->addWidget(make_label(caption, range), row, 0);
    entry = make_entry(range);
    // The entry's object name is derived from the slider's: clip_start_scale gives
    // clip_start_entry.
    entry->setObjectName(QString(name).replace("_scale", "_entry"));
    entry->setText(QString::fromStdString(format_clip_time(0.0)));
    entry->setToolTip("A time as hh:mm:ss.mmm, mm:ss or seconds");
    // The width is measured from a sample time in the current font, plus room for the frame, so it
    // follows font changes made before the page is built.
    entry->setFixedWidth(entry->fontMetrics().horizontalAdvance("000:00:00.000") + 20);
    entry->setAlignment(Qt::AlignRight);
    rows->addWidget(entry, row, 1, Qt::AlignRight);
    slider = new QSlider(Qt::Horizontal, range);
    slider->setObjectName(name);
    // With an empty range the sliders can't move until a source with a known duration is loaded.
    slider->setRange(0, 0);
    slider->setSingleStep(1);
    // A page step is 20 slider steps, which is 10 seconds.
    slider->setPageStep(10 * STEPS_PER_SECOND);
    rows->addWidget(slider, row + 1, 0, 1, 2);
  };
  add_block(1, "Start", w_.clip_start_entry, w_.clip_start_scale, "clip_start_scale");
  rows->setRowMinimumHeight(3, 8);
  // Start takes rows 1 and 2, row 3 is the gap, and End takes rows 4 and 5.
  add_block(4, "End", w_.clip_end_entry, w_.clip_end_scale, "clip_end_scale");
  // The cast comes before the division so half seconds survive: 7 steps become 3.5 seconds, where
  // integer division would give 3.
  connect(w_.clip_start_scale, &QSlider::valueChanged, this,
          [this](int steps) { on_clip_start_changed(double(steps) / STEPS_PER_SECOND); });
  connect(w_.clip_end_scale, &QSlider::valueChanged, this,
          [this](int steps) { on_clip_end_changed(double(steps) / STEPS_PER_SECOND); });
  // editingFinished comes on Return or when the entry loses focus, so a half-typed time isn't
  // parsed at each key press.
  connect(w_.clip_start_entry, &QLineEdit::editingFinished, this,
          [this] { apply_typed_start(w_.clip_start_entry->text()); });
  connect(w_.clip_end_entry, &QLineEdit::editingFinished, this,
          [this] { apply_typed_end(w_.clip_end_entry->text()); });
  page->addWidget(range);

  w_.preview_button = new QPushButton("Preview Trim", this);
  set_role(w_.preview_button, "Primary");
  connect(w_.preview_button, &QPushButton::clicked, this, &TrimPage::preview_clip_in_ffplay);
  page->addWidget(w_.preview_button, 0, Qt::AlignLeft);
  page->addStretch(1);
}

TrimPage::~TrimPage() {
  // Destroying a std::thread that is still joinable ends the program, so the page waits here, for
  // as long as the probe takes.
  if (probe_thread_.joinable()) probe_thread_.join();
}

void TrimPage::browse_clip_source() {
  const QString path = tools_.choose_file(this);
  if (path.isEmpty()) return;
  load_clip_source(path);
}

// Stores the path at once, then finds the duration in the background. The old duration and range
// stay in force until apply_duration runs.
void TrimPage::load_clip_source(const QString& path) {
  settings_.at(setting::clip_source_file).set(path.toStdString());
  // Numbers this load; the worker hands the number back so that apply_duration can recognise an
  // outdated answer.
  const int generation = ++generation_;
  probing_ = true;
  w_.clip_info_label->setText("Reading duration...");
  w_.pick_button->setEnabled(false);
  // Assigning to a std::thread that is still joinable would end the program, so the previous one
  // is joined first. If its probe is still running, the caller waits for it.
  if (probe_thread_.joinable()) probe_thread_.join();
  QPointer<TrimPage> self(this);
  const std::filesystem::path file = path_from_utf8(path.toStdString());
  auto probe = tools_.probe_duration;
  // The worker captures copies of the path and the probe function, so it reads no page members
  // while the page's thread may be changing them.
  probe_thread_ = std::thread([self, generation, file, probe] {
    std::optional<double> duration;
    // An exception leaving a thread function would end the program. A probe that throws leaves
    // `duration` empty, the same result as one that finds nothing.
    try {
      if (probe) duration = probe(file);
    } catch (const std::exception&) {
    }
    // The page joins this thread before it goes, so `self` is alive when the call is queued; the
    // queued call itself is dropped if the page is gone by the time it would run.
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, duration] {
          if (self) self->apply_duration(generation, duration);
        },
        Qt::QueuedConnection);
  });
}

void TrimPage::apply_duration(int generation, std::optional<double> duration) {
  // An outdated answer leaves probing_ and the Pick button alone, since both now belong to the
  // later load. With two quick loads, answer 1 meets generation_ 2 and is dropped.
  if (generation != generation_) return;  // a later pick is under way
  probing_ = false;
  w_.pick_button->setEnabled(true);
  // Written as a negated comparison so that NaN counts as unknown too, along with zero and
  // negative values.
  if (!duration || !(*duration > 0)) {
    clip_duration_ = 0.0;
    w_.clip_info_label->setText("Unable to detect duration for this file.");
    settings_.at(setting::clip_start).set(0.0);
    settings_.at(setting::clip_end).set(0.0);
    set_slider_range(0.0);
    update_clip_labels();
  } else {
    clip_duration_ = *duration;
    w_.clip_info_label->setText(QString("Duration: %1 (%2 seconds)")
                                    .arg(hms(clip_duration_))
                                    .arg(QString::number(clip_duration_, 'f', 1)));
    settings_.at(setting::clip_start).set(0.0);
    settings_.at(setting::clip_end).set(clip_duration_);
    // The settings take the exact duration but the sliders cover whole seconds: for 12.7 seconds
    // clip_end is 12.7, while the sliders run from 0 to 24 steps, ending at 12.0.
    set_slider_range(std::trunc(clip_duration_));
    update_clip_labels();
  }
  // Emitted after a failed probe as well; clip_duration() is then 0.
  emit clip_source_loaded();
}

void TrimPage::set_slider_range(double maximum_seconds) {
  const int steps = static_cast<int>(maximum_seconds) * STEPS_PER_SECOND;
  for (QSlider* slider : {w_.clip_start_scale, w_.clip_end_scale}) {
    // Shrinking the range can force the slider's value down and emit valueChanged, which would
    // write the rounded position over the clip settings.
    const QSignalBlocker blocker(slider);
    slider->setRange(0, steps);
  }
  const QSignalBlocker start_blocker(w_.clip_start_scale);
  const QSignalBlocker end_blocker(w_.clip_end_scale);
  w_.clip_start_scale->setValue(0);
  w_.clip_end_scale->setValue(steps);
}

// Makes the entries show what the settings hold and keeps the end from lying before the start. It
// is the end that gives way: start 30 with end 20 becomes end 30, and its slider moves to step 60.
// An end of 0 means that none is set, so it is left alone and shown as the full duration.
void TrimPage::update_clip_labels() {
  const double start = settings_.get(setting::clip_start);
  double end = settings_.get(setting::clip_end);
  if (end != 0 && end < start) {
    end = start;
    settings_.at(setting::clip_end).set(end);
    const QSignalBlocker blocker(w_.clip_end_scale);
    w_.clip_end_scale->setValue(static_cast<int>(std::lround(end * STEPS_PER_SECOND)));
  }
  w_.clip_start_entry->setText(clip_time(start));
  w_.clip_end_entry->setText(clip_time(end != 0 ? end : clip_duration_));
}

// Also drives the note label: a text that can't be parsed replaces the note with a hint, a valid
// one restores it. A time past a known duration is cut to it, so 20 typed for a 12.7 second source
// gives 12.7.
std::optional<double> TrimPage::typed_seconds(const QString& text) {
  std::optional<double> seconds = parse_clip_time(text.toStdString());
  if (!seconds) {
    w_.range_note_label->setText("\u201C" + text.trimmed() +
                                 "\u201D is not a time: type hh:mm:ss.mmm, for example "
                                 "00:01:30.500, or mm:ss, or seconds.");
    return std::nullopt;
  }
  w_.range_note_label->setText(RANGE_NOTE);
  // No further than the preview source lasts, when that is known.
  if (clip_duration_ > 0 && *seconds > clip_duration_) seconds = clip_duration_;
  return seconds;
}

// The signals are blocked so a typed time keeps its milliseconds: 90.3 seconds rounds to step 181,
// and the slider's handler would store that as 90.5. QSlider also limits the value to its range,
// so the slider may stop short of the stored time.
void TrimPage::move_slider(QSlider* slider, double seconds) {
  const QSignalBlocker blocker(slider);
  slider->setValue(static_cast<int>(std::lround(seconds * STEPS_PER_SECOND)));
}

// The labels are refreshed even when the text is no time, which puts the stored start back in
// place of the bad text.
void TrimPage::apply_typed_start(const QString& text) {
  if (const std::optional<double> seconds = typed_seconds(text)) {
    settings_.at(setting::clip_start).set(*seconds);
    move_slider(w_.clip_start_scale, *seconds);
  }
  update_clip_labels();
}

// Works like apply_typed_start; an end typed before the start is then raised to the start by
// update_clip_labels.
void TrimPage::apply_typed_end(const QString& text) {
  if (const std::optional<double> seconds = typed_seconds(text)) {
    settings_.at(setting::clip_end).set(*seconds);
    move_slider(w_.clip_end_scale, *seconds);
  }
  update_clip_labels();
}

void TrimPage::on_clip_start_changed(double seconds) {
  settings_.at(setting::clip_start).set(std::isfinite(seconds) ? seconds : 0.0);
  update_clip_labels();
}

void TrimPage::on_clip_end_changed(double seconds) {
  settings_.at(setting::clip_end).set(std::isfinite(seconds) ? seconds : 0.0);
  update_clip_labels();
}

// Checks for an entered path, an existing source and an existing ffplay, in that order, and stops
// at the first problem with a message of its own. The range comes from the settings, so typed
// milliseconds reach the preview. The "Enable trim" switch is not consulted, so a range can be
// previewed while trimming is off.
void TrimPage::preview_clip_in_ffplay() {
  const QString title = "Clip Preview";
  const QString source = QString::fromStdString(settings_.get(setting::clip_source_file)).trimmed();
  if (source.isEmpty()) {
    tools_.message("warning", title, "Please choose a video to preview first.");
    return;
  }
  const std::filesystem::path source_path = path_from_utf8(source.toStdString());
  std::error_code ec;
  // The error_code overload returns false instead of throwing on a file system error, so an
  // unreadable path, a folder and a missing file all end in this message.
  if (!std::filesystem::is_regular_file(source_path, ec)) {
    tools_.message("error", title, "File not found:\n" + source);
    return;
  }
  if (!std::filesystem::is_regular_file(tools_.ffplay_path, ec)) {
    tools_.message("error", title,
                   "ffplay not found at:\n" +
                       QString::fromStdString(path_to_utf8(tools_.ffplay_path)) +
                       "\n\nMake sure ffplay is in the app folder next to ffmpeg.");
    return;
  }
  const auto argv =
      preview_clip_command(tools_.ffplay_path, source_path, settings_.get(setting::clip_start),
                           settings_.get(setting::clip_end));
  QString error;
  if (!tools_.launch(argv, &error))
    tools_.message("error", title, "Failed to launch ffplay:\n" + error);
}

}  // namespace trevana
