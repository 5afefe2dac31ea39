// Texts shared by the engine and the queue displays: sizes, remaining times and clock times.
#pragma once

#include <optional>
#include <string>

namespace trevana {

// "0.00 B", "1.50 KB", "5.00 GB", "-2.00 KB"; units step by 1024 up to "PB".
std::string format_size(double bytes);

// Remaining time: "MM:SS", or "H:MM:SS" from one hour on; "--:--" when unknown or negative.
// Seconds are rounded half to even.
std::string format_eta(std::optional<double> seconds);

// A progress label: the percentage with one decimal and "%" ("42.7%").
std::string format_percent_label(double percent);

// Clock time "HH:MM:SS" of whole seconds (truncated, at least 0); hours are not limited to 99.
std::string format_hms(double seconds);

}  // namespace trevana
