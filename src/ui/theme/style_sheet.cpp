/*
 * Builds the application's style sheet as one string by filling rule templates with a theme's
 * colour roles. The roles travel as text and are parsed here only to compare luminance, which
 * decides whether a coloured button gets the accent text or a darker one. Arrows for combo and
 * spin boxes come from the ArrowImages passed in, which may write files while the sheet is built.
 * Rules run from widget kinds to named roles to object names, and several blocks rely on that
 * order, because between selectors of equal weight the later one wins.
 */
#include "ui/theme/style_sheet.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace trevana {

namespace {

// The text goes through unchanged and unchecked, so a role reaches the style sheet exactly as the
// theme spells it.
QString q(const std::string& colour) { return QString::fromStdString(colour); }

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c) {
  // Undoes the sRGB transfer curve, since luminance adds up only in linear light. Mid grey, 128 of
  // 255, enters as 0.502 and comes out near 0.216, not one half.
  const auto channel = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // The weights sum to 1, so black gives 0 and white gives 1.
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the arguments does not matter. The result runs from 1 for equal colours to 21 for
// black and white (1.05 / 0.05); the added 0.05 also keeps the divisor above zero.
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text colour for a button drawn in `background`: the theme's `text` unless it stands out
// less than 3:1 there (white on the light green of a running queue), then whichever of the two
// alternatives stands out more.
std::string readable_text(const std::string& background, const std::string& text,
                          const std::string& alternative) {
  const QColor bg(q(background)), fg(q(text)), alt(q(alternative));
  // A colour QColor cannot parse has no meaningful contrast, so the theme's text is kept. For
  // white text the limit falls at a background luminance of 0.30, as 1.05 / 0.35 is 3: at 0.20
  // white stays (4.2), at 0.50 it does not (1.9).
  if (!bg.isValid() || !fg.isValid() || !alt.isValid() || contrast(bg, fg) >= 3.0) return text;
  // Failing 3:1 is not enough to switch: the alternative must beat the text, and a tie keeps the
  // text. On a luminance of 0.50, black reaches 0.55 / 0.05 = 11 against white's 1.9 and is taken.
  return contrast(bg, alt) > contrast(bg, fg) ? alternative : text;
}

// The darker of the theme's background and foreground: text that reads on light colours.
std::string dark_text(const ThemeRoles& r) {
  const QColor bg(q(r.background)), fg(q(r.foreground));
  if (!bg.isValid() || !fg.isValid()) return r.foreground;
  // This picks the background in a dark theme and the foreground in a light one. Equal luminance
  // gives the foreground, as does an unreadable colour above.
  return luminance(bg) < luminance(fg) ? r.background : r.foreground;
}

// An arrow image for a style sheet: "image: url(...)" with its size, or nothing without a file.
QString arrow(ArrowImages& arrows, ArrowImages::Direction direction, int width, int height,
              const std::string& colour) {
  // An empty result leaves the caller's rule with an empty body, which is still valid, so a failed
  // image costs only the arrow and not the rest of the sheet.
  const QString file = arrows.file(direction, width, height, q(colour));
  if (file.isEmpty()) return {};
  return QString("image: url(\"%1\"); width: %2px; height: %3px;").arg(file).arg(width).arg(height);
}

// One button look: background, text, border, padding and font, with its hover and pressed
// backgrounds. Buttons drawn in a role's colour use it for their edges too (flat-coloured).
QString button_look(const QString& selector, const std::string& bg, const std::string& fg,
                    const std::string& edge, const char* padding, const QString& font,
                    const std::string& hover, const std::string& pressed) {
  // All eight values go in with one arg() call, so a percent sign inside a value is not taken for
  // a placeholder. The pressed rule must follow the hover rule: a pressed button is normally
  // hovered too, both selectors weigh the same, and the later one wins.
  return QString(
             "%1 { background-color: %2; color: %3; border: 1px solid %4; padding: %5; font: %6; "
             "}\n"
             "%1:hover { background-color: %7; border-color: %7; }\n"
             "%1:pressed { background-color: %8; border-color: %8; }\n")
      .arg(selector, q(bg), q(fg), q(edge), padding, font, q(hover), q(pressed));
}

}  // namespace

void install_font_substitutes() {
  // The text fonts first; then fonts with the pictographs that begin the Status Log's lines
  // (🎬, ✅, 🎉 ...), which no text font draws.
  QFont::insertSubstitutions(
      THEME_FONT_FAMILY, {"Noto Sans", "DejaVu Sans", "Liberation Sans", "Helvetica Neue", "Arial",
                          "Noto Color Emoji", "Segoe UI Emoji", "Apple Color Emoji", "Symbola"});
}

// Blocks are appended from general to specific. A role selector outweighs a plain widget kind, and
// an object name outweighs both, but rules of equal weight are settled by position alone, so
// moving a block can change the look without any error.
QString make_style_sheet(const ThemeRoles& r, ArrowImages& arrows) {
  using Direction = ArrowImages::Direction;
  // The family name contains a space, so it carries its quotes wherever it is inserted.
  const QString family = QString("\"%1\"").arg(THEME_FONT_FAMILY);
  // Gives the value of a font property, for example: bold 11pt "Segoe UI".
  auto font = [&](int points, bool bold = false) {
    return QString("%1 %2pt %3").arg(bold ? "bold" : "normal").arg(points).arg(family);
  };
  // Text on a coloured button: the accent text, or darker text where that would not stand out.
  const std::string dark = dark_text(r);
  // Pass the same role that fills the button. The hover and pressed rules of button_look set no
  // text colour, so the choice made for the resting background holds in those states too.
  const auto on = [&](const std::string& background) {
    return readable_text(background, r.accent_text, dark);
  };
  QString s;
  // Widget kinds.
  s += QString("* { font-family: %1; font-size: 10pt; }\n").arg(family);
  // QWidget also matches every subclass and weighs no more than QLabel or QLineEdit, so it has to
  // stay ahead of the rules for single kinds or it would override them.
  s += QString("QWidget { background-color: %1; color: %2; }\n")
           .arg(q(r.background), q(r.foreground));
  s += QString("QLabel { background-color: %1; color: %2; font-size: 10pt; }\n")
           .arg(q(r.background), q(r.foreground));
  // The disabled rule changes only the text; fill and border stay those of the enabled button.
  s += QString(
           "QPushButton { background-color: %1; color: %2; border: 1px solid %3; padding: 8px "
           "14px; font-size: 10pt; }\n"
           "QPushButton:hover { background-color: %4; }\n"
           "QPushButton:pressed { background-color: %5; }\n"
           "QPushButton:disabled { color: %6; }\n")
           .arg(q(r.button), q(r.foreground), q(r.border), q(r.button_hover), q(r.button_pressed),
                q(r.muted_text));
  s += QString(
           "QLineEdit { background-color: %1; color: %2; border: 1px solid %3; padding: 6px; "
           "selection-background-color: %4; selection-color: %5; }\n"
           "QLineEdit:disabled { color: %6; }\n")
           .arg(q(r.input_field), q(r.foreground), q(r.border), q(r.accent), q(r.accent_text),
                q(r.muted_text));
  // The 26px right padding keeps the text clear of the 24px drop-down part. The popup's two-part
  // selector outweighs the plain QListView rule further down, so the open list keeps the input
  // field's background instead of the panel's.
  s += QString(
           "QComboBox { background-color: %1; color: %2; border: 1px solid %3; padding: 6px; "
           "padding-right: 26px; }\n"
           "QComboBox:hover { border-color: %4; }\n"
           "QComboBox:disabled { color: %5; }\n"
           "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
           "border: none; width: 24px; }\n"
           "QComboBox QAbstractItemView { background-color: %1; color: %2; border: 1px solid %3; "
           "selection-background-color: %4; selection-color: %6; }\n")
           .arg(q(r.input_field), q(r.foreground), q(r.border), q(r.accent), q(r.muted_text),
                q(r.accent_text));
  // Styling the drop-down part takes the platform's arrow away: it is drawn here instead, muted,
  // in the accent while the pointer is over the list or it is open.
  s += QString(
           "QComboBox::down-arrow { %1 }\n"
           "QComboBox::down-arrow:hover, QComboBox::down-arrow:on { %2 }\n"
           "QComboBox::down-arrow:disabled { %3 }\n")
           .arg(arrow(arrows, Direction::down, 10, 6, r.muted_text),
                arrow(arrows, Direction::down, 10, 6, r.accent),
                arrow(arrows, Direction::down, 10, 6, r.border));
  // The inner QLineEdit would otherwise take the border and padding of the general QLineEdit rule
  // and show a box within the box. The :off state is an arrow that can step no further, at the end
  // of the range, and it looks like a disabled one. The first arg() call fills %1 to %8, the
  // second the remaining %9.
  s += QString(
           "QSpinBox { background-color: %1; color: %2; border: 1px solid %3; padding: 4px; "
           "padding-right: 22px; }\n"
           "QSpinBox:disabled { color: %4; }\n"
           "QSpinBox QLineEdit { border: none; padding: 0px; background-color: transparent; }\n"
           "QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 20px; "
           "border: none; border-left: 1px solid %3; background-color: %1; }\n"
           "QSpinBox::up-button { subcontrol-position: top right; }\n"
           "QSpinBox::down-button { subcontrol-position: bottom right; }\n"
           "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background-color: %5; }\n"
           "QSpinBox::up-arrow { %6 }\n"
           "QSpinBox::down-arrow { %7 }\n"
           "QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off { %8 }\n"
           "QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off { %9 }\n")
           .arg(q(r.input_field), q(r.foreground), q(r.border), q(r.muted_text), q(r.button_hover),
                arrow(arrows, Direction::up, 8, 5, r.muted_text),
                arrow(arrows, Direction::down, 8, 5, r.muted_text),
                arrow(arrows, Direction::up, 8, 5, r.border))
           .arg(arrow(arrows, Direction::down, 8, 5, r.border));
  s += QString(
           "QCheckBox, QRadioButton { background-color: %1; color: %2; spacing: 8px; }\n"
           "QCheckBox:disabled, QRadioButton:disabled { color: %3; }\n")
           .arg(q(r.background), q(r.foreground), q(r.muted_text));
  // The indicators are drawn from the roles too: the native ones vanish on a dark background.
  s += QString(
           "QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; border: 1px "
           "solid %1; background-color: %2; }\n"
           "QRadioButton::indicator { border-radius: 8px; }\n"
           "QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: %3; }\n"
           "QCheckBox::indicator:checked, QRadioButton::indicator:checked { background-color: %3; "
           "border-color: %3; }\n"
           "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %4; "
           "}\n")
           .arg(q(r.muted_text), q(r.input_field), q(r.accent), q(r.border));
  // The title is placed in the margin, so the 22px top margin is the strip it occupies; with less,
  // it would run into the frame. The later padding-top overrides the 10px for that side only.
  s += QString(
           "QGroupBox { background-color: %1; border: 1px solid %2; margin-top: 22px; padding: "
           "10px; padding-top: 14px; }\n"
           "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: "
           "10px; "
           "padding: 2px 4px; background-color: %1; color: %3; font: %4; }\n")
           .arg(q(r.panel), q(r.border), q(r.foreground), font(11, true));
  // The trough's edge is the border colour: the raised surface alone all but vanishes on a light
  // background.
  s += QString(
           "QProgressBar { background-color: %1; border: 1px solid %3; max-height: 12px; "
           "min-height: 12px; "
           "text-align: center; color: transparent; }\n"
           "QProgressBar::chunk { background-color: %2; }\n")
           .arg(q(r.raised_surface), q(r.progress), q(r.border));
  // The selected tab is larger by padding alone: 3px more above and below and 6px more at each
  // side, so 6px taller and 12px wider before its bold font counts. Hover excludes it, so it keeps
  // its active colours under the pointer. The first arg() call takes the nine lowest placeholders
  // and the second fills %10 and %11.
  s += QString(
           "QTabWidget::pane { border: none; background-color: %1; }\n"
           "QTabWidget::tab-bar { left: 0px; }\n"
           "QTabBar { background-color: %1; }\n"
           "QTabBar::tab { background-color: %2; color: %3; border: 1px solid %4; padding: 8px "
           "18px; "
           "margin: 0px; font: %5; }\n"
           "QTabBar::tab:selected { background-color: %6; color: %7; border-color: %6; padding: "
           "11px 24px; font: %8; }\n"
           "QTabBar::tab:hover:!selected { background-color: %9; color: %10; }\n"
           "QTabBar::tab:disabled { color: %11; }\n")
           .arg(q(r.background), q(r.inactive_tab), q(r.inactive_tab_text), q(r.border), font(10),
                q(r.active_tab), q(r.active_tab_text), font(10, true), q(r.raised_surface))
           .arg(q(r.foreground), q(r.muted_text));
  // The negative margin lets the handle stand 5px out of the 6px groove above and below, 16px in
  // all; without it the handle would be held to the groove's height. When disabled, groove and
  // filled part share one colour, so the accent disappears.
  s += QString(
           "QSlider { background-color: %1; min-height: 15px; }\n"
           "QSlider::groove:horizontal { background-color: %2; height: 6px; border-radius: 3px; }\n"
           "QSlider::sub-page:horizontal { background-color: %3; border-radius: 3px; }\n"
           "QSlider::handle:horizontal { background-color: %4; border: 1px solid %5; width: 14px; "
           "margin: -5px 0; border-radius: 7px; }\n"
           "QSlider::groove:horizontal:disabled, QSlider::sub-page:horizontal:disabled { "
           "background-color: %6; }\n")
           .arg(q(r.background), q(r.raised_surface), q(r.accent), q(r.foreground), q(r.border),
                q(r.border));
  // The alternate colour shows only in views that have alternating rows switched on. The selection
  // colours are given both to the view and to its items, so the two agree.
  s +=
      QString(
          "QTreeView, QListView, QTableView { background-color: %1; color: %2; border: 1px solid "
          "%3; font-size: 10pt; "
          "alternate-background-color: %4; selection-background-color: %5; selection-color: %6; }\n"
          "QTreeView::item, QListView::item, QTableView::item { min-height: 30px; }\n"
          "QTreeView::item:selected, QListView::item:selected, QTableView::item:selected { "
          "background-color: %5; color: %6; }\n")
          .arg(q(r.panel), q(r.foreground), q(r.border), q(r.alternate_row), q(r.accent),
               q(r.accent_text));
  // The rule for QHeaderView itself colours the strip that no section covers, such as the space
  // after the last column.
  s += QString(
           "QHeaderView { background-color: %1; }\n"
           "QHeaderView::section { background-color: %1; color: %2; border: none; padding: 8px "
           "10px; font: %3; }\n"
           "QHeaderView::section:hover { background-color: %4; }\n")
           .arg(q(r.raised_surface), q(r.foreground), font(10, true), q(r.panel));
  // The handle in the border colour: the raised surface is all but invisible on a light
  // background, and a page that scrolls must show that it does.
  s += QString(
           "QScrollBar:vertical { background-color: %1; width: 14px; border: 1px solid %1; }\n"
           "QScrollBar:horizontal { background-color: %1; height: 14px; border: 1px solid %1; }\n"
           "QScrollBar::handle { background-color: %2; min-height: 24px; min-width: 24px; }\n"
           "QScrollBar::handle:hover { background-color: %3; }\n"
           "QScrollBar::add-line, QScrollBar::sub-line { background-color: %2; color: %4; width: "
           "0px; height: 0px; }\n"
           "QScrollBar::add-page, QScrollBar::sub-page { background-color: %1; }\n")
           .arg(q(r.background), q(r.border), q(r.muted_text), q(r.foreground));
  // The log views.
  s += QString(
           "QPlainTextEdit, QTextEdit { background-color: %1; color: %2; border: 1px solid %3; "
           "padding: 8px 10px; "
           "selection-background-color: %4; selection-color: %5; }\n"
           "QPlainTextEdit:focus, QTextEdit:focus { border-color: %4; }\n")
           .arg(q(r.log_background), q(r.log_text), q(r.border), q(r.accent), q(r.accent_text));

  // Named roles.
  s += QString("QLabel[role=\"Header\"] { background-color: %1; color: %2; font: %3; }\n")
           .arg(q(r.background), q(r.foreground), font(14, true));
  // The role test makes this outweigh the plain QLabel rule, while a label whose role has no rule
  // here keeps the plain look.
  s += QString("QLabel[role=\"Muted\"] { background-color: %1; color: %2; font: %3; }\n")
           .arg(q(r.background), q(r.muted_text), font(9));
  // The role belongs to the one widget that carries it and is not passed on to its children.
  // QWidget[role="Panel"] also matches labels and check boxes with that role, so their own rules
  // have to come after it.
  s += QString("QFrame[role=\"Panel\"], QWidget[role=\"Panel\"] { background-color: %1; }\n")
           .arg(q(r.panel));
  // Without this role a label on a panel would paint the window background behind its text, as the
  // QLabel rule says.
  s += QString("QLabel[role=\"Panel\"] { background-color: %1; color: %2; font: %3; }\n")
           .arg(q(r.panel), q(r.foreground), font(9));
  // The disabled colour is repeated because the Panel rule weighs the same as the general
  // :disabled rule and comes later, so its normal text colour would win.
  s += QString(
           "QCheckBox[role=\"Panel\"], QRadioButton[role=\"Panel\"] { background-color: %1; color: "
           "%2; }\n"
           "QCheckBox[role=\"Panel\"]:disabled, QRadioButton[role=\"Panel\"]:disabled { color: %3; "
           "}\n")
           .arg(q(r.panel), q(r.foreground), q(r.muted_text));
  // The selector compares the whole value: "Panel.Muted" is a role of its own and takes nothing
  // from the "Panel" rules, so background and font are given again.
  s += QString("QLabel[role=\"Panel.Muted\"] { background-color: %1; color: %2; font: %3; }\n")
           .arg(q(r.panel), q(r.muted_text), font(9));
  s += QString("QLabel[role=\"Panel.Info\"] { background-color: %1; color: %2; font: %3; }\n")
           .arg(q(r.panel), q(r.helper_text), font(9));
  s += QString("QLabel[role=\"MenuSection\"] { background-color: %1; color: %2; font: %3; }\n")
           .arg(q(r.panel), q(r.muted_text), font(9, true));
  s += QString("QFrame[role=\"MenuCard\"] { background-color: %1; }\n").arg(q(r.raised_surface));
  // Labels on a card name the raised surface themselves, for the same reason as those on a panel.
  s += QString("QLabel[role=\"MenuCard.Meta\"] { background-color: %1; color: %2; font: %3; }\n")
           .arg(q(r.raised_surface), q(r.muted_text), font(9));
  s += QString("QLabel[role=\"MenuCard.Value\"] { background-color: %1; color: %2; font: %3; }\n")
           .arg(q(r.raised_surface), q(r.foreground), font(10, true));
  s += button_look("QPushButton[role=\"HeaderMenu\"]", r.raised_surface, r.foreground, r.border,
                   "6px 12px", font(11, true), r.button_hover, r.button_pressed);
  // Padding and font equal those of the inactive look, so switching between the two roles does not
  // resize the button.
  s += button_look("QPushButton[role=\"HeaderMenu.Active\"]", r.success, on(r.success), r.success,
                   "6px 12px", font(11, true), r.success_hover, r.success_pressed);
  s += button_look("QPushButton[role=\"Menu\"]", r.raised_surface, r.foreground, r.border,
                   "6px 10px", font(10), r.button_hover, r.button_pressed);
  s += button_look("QPushButton[role=\"Primary\"]", r.success, on(r.success), r.success, "8px 14px",
                   font(10, true), r.success_hover, r.success_pressed);
  // The extra :disabled makes this outweigh the base rule, so a disabled button shows the accent
  // text even where on() chose the darker one.
  s += QString("QPushButton[role=\"Primary\"]:disabled { color: %1; }\n").arg(q(r.accent_text));
  // The last argument repeats the resting colour, so pressing takes the hover colour away again
  // instead of darkening the button.
  s += button_look("QPushButton[role=\"Primary.Running\"]", r.success_running,
                   on(r.success_running), r.success_running, "8px 14px", font(10, true),
                   r.success_hover, r.success_running);
  s += button_look("QPushButton[role=\"MenuPrimary\"]", r.success, on(r.success), r.success,
                   "6px 10px", font(10, true), r.success_hover, r.success_pressed);
  s += button_look("QPushButton[role=\"MenuChip\"]", r.raised_surface, r.foreground, r.border,
                   "5px 10px", font(9, true), r.button_hover, r.button_pressed);
  // Selecting a chip changes only colours, so a row of chips does not shift.
  s += button_look("QPushButton[role=\"MenuChip.Selected\"]", r.success, on(r.success), r.success,
                   "5px 10px", font(9, true), r.success_hover, r.success_pressed);
  s += button_look("QPushButton[role=\"StopAfter\"]", r.stop_after, on(r.stop_after), r.stop_after,
                   "8px 14px", font(10, true), r.stop_after_hover, r.stop_after_pressed);
  // Text is chosen anew for this background: the active and inactive looks can end up with
  // different text colours in the same theme.
  s += button_look("QPushButton[role=\"StopAfter.Active\"]", r.stop_after_active,
                   on(r.stop_after_active), r.stop_after_active, "8px 14px", font(10, true),
                   r.stop_after_hover, r.stop_after_active);
  s += button_look("QPushButton[role=\"Danger\"]", r.danger, on(r.danger), r.danger, "8px 14px",
                   font(10, true), r.danger_hover, r.danger_pressed);

  // The header menu's panel shows the border colour around its body, and between its sections.
  s += QString("#header_menu_panel, #header_menu_separator { background-color: %1; }\n")
           .arg(q(r.border));
  // The trim sliders: the raised surface as trough, the accent when active.
  s += QString(
           "#clip_start_scale, #clip_end_scale { background-color: %1; color: %2; }\n"
           "#clip_start_scale::groove:horizontal, #clip_end_scale::groove:horizontal { "
           "background-color: %3; }\n"
           "#clip_start_scale::handle:horizontal:hover, #clip_end_scale::handle:horizontal:hover,"
           "#clip_start_scale::handle:horizontal:pressed, "
           "#clip_end_scale::handle:horizontal:pressed { background-color: %4; }\n")
           .arg(q(r.panel), q(r.foreground), q(r.raised_surface), q(r.accent));
  return s;
}

}  // namespace trevana
