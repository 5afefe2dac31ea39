/*
 * Turns one Manual into either wrapped plain text or roff source. For the help text, each
 * paragraph is split into words and refilled to the line width behind a fixed indent. For the
 * page, the formatter does the filling, so text is only escaped and placed between macros. The
 * macros are added after escaping, since escaping them would make them print as text.
 */
#include "app/manual.h"

#include <cctype>

namespace trevana {

namespace {

constexpr size_t HELP_WIDTH = 100;
constexpr size_t TERM_INDENT = 2;
constexpr size_t TEXT_COLUMN = 25;

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      // The move leaves word in an unspecified state; the clear below makes it empty again for the
      // next letters.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// `text` filled into lines of at most HELP_WIDTH columns, each starting with `indent` blanks; the
// first line continues `out`, which already reaches column `indent`. A word longer than a line
// stands alone.
void wrap_into(std::string& out, std::string_view text, size_t indent) {
  // The caller must have written exactly indent columns already, since column is assumed here and
  // not measured from out.
  size_t column = indent;
  bool line_empty = true;
  for (const std::string& word : words_of(text)) {
    // The 1 is the blank before the word: at column 90 a 9-letter word ends at 100 and fits, a
    // 10-letter one wraps.
    if (!line_empty && column + 1 + word.size() > HELP_WIDTH) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
  out += '\n';
}

// Text for roff: backslashes and hyphens escaped, a leading "." or "'" kept from being read as a
// request.
std::string roff_text(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // The zero-width \& hides the control character without printing anything: ".mp4" at a line
    // start becomes "\&.mp4".
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void man_paragraphs(std::string& out, const std::vector<std::string>& paragraphs) {
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    // No .PP before the first paragraph, which follows a heading or a .PP the caller wrote.
    if (i > 0) out += ".PP\n";
    out += roff_text(paragraphs[i]) + "\n";
  }
}

}  // namespace

std::string render_help(const Manual& manual) {
  std::string out;
  // Seven blanks match the width of "Usage: ", so further forms line up under the first.
  for (size_t i = 0; i < manual.synopsis.size(); ++i)
    out += (i == 0 ? "Usage: " : "       ") + manual.synopsis[i] + "\n";
  for (const std::string& paragraph : manual.description) {
    out += '\n';
    wrap_into(out, paragraph, 0);
  }
  for (const ManualSection& section : manual.sections) {
    if (section.help_heading.empty()) continue;
    out += "\n" + section.help_heading + "\n";
    for (const ManualEntry& entry : section.entries) {
      out.append(TERM_INDENT, ' ');
      out += entry.term;
      // At least two blanks must separate term and text: a 21-letter term fills 2 + 21 + 2 = 25
      // and shares the line, a 22-letter one does not. This also keeps the unsigned subtraction
      // below from wrapping around.
      if (TERM_INDENT + entry.term.size() + 2 > TEXT_COLUMN) {
        out += '\n';
        out.append(TEXT_COLUMN, ' ');
      } else {
        out.append(TEXT_COLUMN - TERM_INDENT - entry.term.size(), ' ');
      }
      wrap_into(out, entry.text, TEXT_COLUMN);
    }
    for (const std::string& paragraph : section.paragraphs) {
      out.append(TERM_INDENT, ' ');
      wrap_into(out, paragraph, TERM_INDENT);
    }
  }
  return out;
}

std::string render_man_page(const Manual& manual, std::string_view source) {
  std::string out;
  out += ".TH \"" + roff_text(upper(manual.name)) + "\" \"1\" \"\" \"" + roff_text(source) +
         "\" \"User Commands\"\n";
  out += ".nh\n";  // no hyphenation: option and file names stay whole
  out += ".SH NAME\n" + roff_text(manual.name) + " \\- " + roff_text(manual.summary) + "\n";
  out += ".SH SYNOPSIS\n";
  for (size_t i = 0; i < manual.synopsis.size(); ++i) {
    if (i > 0) out += ".br\n";
    const std::string& form = manual.synopsis[i];
    const size_t blank = form.find(' ');
    // The command word is bold and the rest plain. Without a blank, find gives npos and substr
    // takes the whole form.
    out += "\\fB" + roff_text(form.substr(0, blank)) + "\\fR";
    if (blank != std::string::npos) out += roff_text(form.substr(blank));
    out += "\n";
  }
  out += ".SH DESCRIPTION\n";
  // Joined into one list so that a .PP also falls between the description and the details.
  std::vector<std::string> description = manual.description;
  description.insert(description.end(), manual.details.begin(), manual.details.end());
  man_paragraphs(out, description);
  for (const ManualSection& section : manual.sections) {
    out += ".SH \"" + roff_text(section.title) + "\"\n";
    for (const ManualEntry& entry : section.entries) {
      // .TP takes the next input line as the tag and what follows as its indented body, so a term
      // must not contain a line break.
      out += ".TP\n\\fB" + roff_text(entry.term) + "\\fR\n" + roff_text(entry.text) + "\n";
    }
    // Ends the indentation of the last .TP entry; without it the first paragraph would read as
    // part of that entry.
    if (!section.entries.empty() && !section.paragraphs.empty()) out += ".PP\n";
    man_paragraphs(out, section.paragraphs);
  }
  return out;
}

std::string usage_line(std::string_view program, const ManualEntry& entry) {
  return "usage: " + std::string(program) + " " + entry.term;
}

}  // namespace trevana
