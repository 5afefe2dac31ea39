/*
 * Connects the theme store, which decides the current theme and derives its colour roles, to the
 * applier that restyles the widgets. A change by name enters at the applier, which calls back into
 * the store. Start-up and custom edits change the store directly and then hand its roles to the
 * applier.
 */
#include "ui/theme/window_theme.h"

#include <QColor>
#include <QWidget>

#include "ui/dialogs/custom_theme_editor.h"

namespace trevana {

namespace {

bool toolkit_colour_text(std::string_view text) {
  return QColor::isValidColorName(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

// store_ is declared before applier_, so it is built before the callback that uses it.
WindowTheme::WindowTheme(const std::filesystem::path& base_dir, ActivityLog& logs, QObject* parent)
    : QObject(parent),
      store_(std::make_unique<ThemeStore>(base_dir, logs, toolkit_colour_text)),
      applier_(new ThemeApplier(
          [this](std::optional<std::string> name) { return store_->apply_theme(std::move(name)); },
          this)) {}

WindowTheme::~WindowTheme() = default;

void WindowTheme::start() {
  store_->start();
  applier_->restyle(store_->roles());
}

void WindowTheme::apply_theme(std::optional<std::string> name) {
  applier_->apply_theme(std::move(name));
}

void WindowTheme::open_custom_theme_editor(QWidget* owner) {
  CustomThemeEditor::Model model;
  for (const ThemeEditorSection& section : custom_theme_editor_sections()) {
    CustomThemeEditor::Section s{std::string(section.title), {}};
    for (std::string_view key : section.keys) s.keys.emplace_back(key);
    model.sections.push_back(std::move(s));
  }
  for (auto& [key, text] : store_->begin_custom_theme_edit()) model.values[key] = text;
  model.label = [](const std::string& key) { return std::string(theme_key_label(key)); };
  // This path bypasses the applier's callback, so the restyle is requested here; refused keys go
  // back to the editor.
  model.apply = [this](const std::map<std::string, std::string>& entries) {
    const ThemeStore::EditOutcome outcome = store_->apply_custom_theme_edit(entries);
    // The store has made "Custom Theme" current and derived its roles; the widgets follow.
    applier_->restyle(store_->roles());
    return outcome.refused_keys;
  };
  // The editor deletes itself on closing, so no pointer to it is kept.
  auto* editor = new CustomThemeEditor(std::move(model), owner);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->open();
}

}  // namespace trevana
