// A program's manual, held once, from which both its "--help" text and its manual page are
// rendered, so that the two cannot disagree.
//
// The help text carries the synopsis, the description and the sections that have a help heading;
// the manual page carries everything, in the usual order of its sections. Texts are plain ASCII
// sentences; the renderers do the wrapping (help) and the escaping (roff). Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trevana {

struct ManualEntry {
  std::string term;  // "probe FILE [--quick]", "--verbose", "0"
  std::string text;  // what it does, one or more sentences
};

struct ManualSection {
  std::string title;         // the manual page's section name: "COMMANDS", "EXIT STATUS", ...
  std::string help_heading;  // its heading in the help text ("Commands:"); empty: page only
  std::vector<std::string> paragraphs;  // after the entries
  std::vector<ManualEntry> entries;
};

struct Manual {
  std::string name;                      // the command a person types: "trevana-cli"
  std::string summary;                   // the NAME line's text after the dash
  std::vector<std::string> synopsis;     // "trevana-cli COMMAND [ARGS...]", one form a line
  std::vector<std::string> description;  // paragraphs, in the help text and the page
  std::vector<std::string> details;      // paragraphs that follow them on the page only
  std::vector<ManualSection> sections;
};

// The help text: "Usage: " and the synopsis, the description, then each section with a help
// heading, its entries as a two-column list and then its paragraphs (terms from column 3, texts
// from column 25, wrapped at 100 columns; a longer term gets a line of its own). Ends with a line
// break.
std::string render_help(const Manual& manual);

// The manual page in roff (man macros), section 1, with `source` (e.g. "Trevana 1.1.6") in its
// footer: NAME, SYNOPSIS, DESCRIPTION, then every section in the order given.
std::string render_man_page(const Manual& manual, std::string_view source);

// The one synopsis form of a manual entry, as the usage line of a command's error messages:
// "usage: {program} {term}".
std::string usage_line(std::string_view program, const ManualEntry& entry);

}  // namespace trevana
