/*
 * Lays out the upscale choices in three groups: the FFmpeg modes, the extra filters and the AI
 * engine. The controls are bound to settings as they are made, except for the four mode buttons,
 * which are spread over two groups and bound together at the end, once they all exist. The setup
 * button calls a function supplied by the caller, so the page knows nothing of how the engine is
 * installed.
 */
#include "ui/options/upscale_page.h"

#include <QGridLayout>

#include "engine/settings.h"
#include "ui/binding/check_binder.h"
#include "ui/binding/combo_binder.h"
#include "ui/binding/radio_group_binder.h"
#include "ui/options/form.h"
#include "ui/theme/style_role.h"
#include "upscale/ai_models.h"

namespace trevana {

UpscalePage::UpscalePage(Settings& settings, std::function<void()> download_ai_engine,
                         QWidget* parent)
    : QWidget(parent) {
  auto* page = new QGridLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->setSpacing(12);
  page->setColumnStretch(0, 1);
  page->setColumnStretch(1, 1);
  // The lower row takes the spare height, so the mode group above keeps its natural height.
  page->setRowStretch(1, 1);

  QGroupBox* mode = make_group("Mode", this);
  FormGrid mode_rows(mode, 1);
  mode_rows.span(make_hint("Choose the upscale path.", 300, mode));
  w_.mode_off = make_radio("Off (use Video tab resolution)", mode);
  w_.mode_ffmpeg_basic = make_radio("FFmpeg only", mode);
  w_.mode_ffmpeg_enhanced = make_radio("FFmpeg with filters", mode);
  mode_rows.span(w_.mode_off);
  mode_rows.span(w_.mode_ffmpeg_basic);
  mode_rows.span(w_.mode_ffmpeg_enhanced);
  page->addWidget(mode, 0, 0);

  QGroupBox* filters = make_group("Enhanced FFmpeg Filters", this);
  FormGrid filter_rows(filters, 1);
  filter_rows.span(make_hint("Extra cleanup and sharpening without AI.", 300, filters));
  // Pairs each caption with the name of its setting. The names are looked up as text, so they have
  // to match the settings exactly.
  const std::pair<const char*, const char*> checks[] = {
      {"Use Lanczos scaler (sharper upscale)", "upscale_enhanced_lanczos"},
      {"Denoise low-quality sources", "upscale_enhanced_denoise"},
      {"Deblock (reduce blocky compression)", "upscale_enhanced_deblock"},
      {"Deband (smooth banding in gradients)", "upscale_enhanced_deband"},
      {"Apply mild sharpen after upscaling", "upscale_sharpen"}};
  for (const auto& [text, name] : checks) {
    QCheckBox* box = make_check(text, filters);
    bind_check(box, bind_bool(settings.at(name)));
    filter_rows.span(box);
  }
  filter_rows.stretch();
  page->addWidget(filters, 1, 0);

  QGroupBox* ai = make_group("AI Upscale", this);
  FormGrid ai_rows(ai, 2);
  ai_rows.span(make_hint("Use the external AI engine for the highest upscale quality.", 300, ai));
  w_.mode_ai = make_radio("Use external AI engine", ai);
  ai_rows.span(w_.mode_ai);
  w_.ai_profile_combo = make_combo(ai);
  Setting& profile = settings.at(setting::upscale_ai_profile);
  // The profiles offered are the values the setting's definition allows, in that order.
  bind_combo(w_.ai_profile_combo, bind_text(profile), profile.definition().allowed);
  ai_rows.pair("AI Profile:", w_.ai_profile_combo);
  w_.ai_model_combo = make_combo(ai);
  Setting& model = settings.at(setting::upscale_ai_model);
  // The five model labels; the engine's model name the setting starts with is no entry.
  std::vector<std::string> labels;
  // A choice for which resolve_ai_model gives no label is left out of the list, though the
  // setting's definition still allows it. The remaining entries keep the order of the definition.
  for (const std::string& choice : model.definition().allowed)
    if (!resolve_ai_model(choice).label.empty()) labels.push_back(choice);
  bind_combo(w_.ai_model_combo, bind_text(model), labels);
  ai_rows.pair("AI Model:", w_.ai_model_combo);
  ai_rows.span(make_hint("Install once per machine.", 300, ai));
  w_.ai_setup_button = new QPushButton("AI Setup", ai);
  set_role(w_.ai_setup_button, "Primary");
  // The callback is captured by value because the constructor's parameter is gone by the time of a
  // click. With an empty callback the button does nothing.
  connect(w_.ai_setup_button, &QPushButton::clicked, this, [download_ai_engine] {
    if (download_ai_engine) download_ai_engine();
  });
  ai_rows.span(w_.ai_setup_button, Qt::AlignLeft);
  ai_rows.stretch();
  // The AI group spans both rows of the right column, beside the mode and filter groups.
  page->addWidget(ai, 0, 1, 2, 1);

  // By default Qt makes radio buttons exclusive only among those with the same parent, and mode_ai
  // sits in a different group from the other three. Binding the four in one table to upscale_mode
  // makes them a single choice. "Off" is stored as "none", not as "off".
  bind_radio_group(this,
                   {{w_.mode_off, "none"},
                    {w_.mode_ffmpeg_basic, "ffmpeg_basic"},
                    {w_.mode_ffmpeg_enhanced, "ffmpeg_enhanced"},
                    {w_.mode_ai, "ai"}},
                   bind_text(settings.at(setting::upscale_mode)));
}

}  // namespace trevana
