/*
 * Turns the argument list into either options to run with or a text and exit code to end with. The
 * usage text is built first, because help and usage errors both print it. Parser errors, stray
 * arguments, help and the process id are then checked in that order, and `options` is set only
 * once they are all passed.
 */
#include "updater/command_line.h"

#include <QCommandLineParser>
#include <QStringList>

#include "updater/constants.h"
#include "updater/platform.h"

namespace updater {

namespace fs = std::filesystem;

ParsedCommandLine parse_args(const std::vector<std::string>& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(std::string(APP_NAME) + " updater"));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption app_dir("app-dir", "Installation folder to update.", "folder");
  const QCommandLineOption wait_pid("wait-pid", "Process id of the program to wait for.", "pid",
                                    "0");
  const QCommandLineOption close_request("close-request-file",
                                         "File whose creation asks the program to close.", "path");
  parser.addOption(app_dir);
  parser.addOption(wait_pid);
  parser.addOption(close_request);

  QStringList list;
  for (const auto& argument : arguments) list << QString::fromUtf8(argument);
  // The parser takes the first item as the program's name, so the list must hold at least one.
  if (list.isEmpty()) list << QString::fromUtf8(std::string(UPDATER_BASENAME));

  ParsedCommandLine result;
  // The help text names the program from QCoreApplication, which need not exist yet.
  std::string usage = parser.helpText().toStdString();
  // Qt writes this placeholder when no application object exists; otherwise the search finds
  // nothing and the text stays as it is.
  const std::string placeholder = "<executable_name>";
  if (const size_t at = usage.find(placeholder); at != std::string::npos)
    usage.replace(at, placeholder.size(),
                  fs::path(arguments.empty() ? "" : arguments[0]).filename().string());
  auto usage_error = [&](const std::string& text) {
    result.output = usage + "\nError: " + text + "\n";
    result.exit_code = 2;
    return result;
  };
  // parse() only reports a failure, where process() would print and exit by itself.
  if (!parser.parse(list)) return usage_error(parser.errorText().toStdString());
  if (!parser.positionalArguments().isEmpty())
    return usage_error("unexpected argument " + parser.positionalArguments().front().toStdString());
  if (parser.isSet(help)) {
    result.output = usage;
    return result;
  }

  UpdaterOptions options;
  bool ok = false;
  const QString pid_text = parser.value(wait_pid).trimmed();
  // The whole text must be a number: "12x" or an empty value clears `ok`, while an absent option
  // gives the default "0".
  options.wait_pid = pid_text.toLong(&ok);
  if (!ok)
    return usage_error("argument --wait-pid: invalid integer value: '" + pid_text.toStdString() +
                       "'");

  std::error_code ec;
  if (parser.isSet(app_dir)) {
    const fs::path given(parser.value(app_dir).toStdU16String());
    // A relative folder is resolved against the current directory; if that fails, the path is kept
    // as given.
    options.app_dir = fs::absolute(given, ec);
    if (ec) options.app_dir = given;
  } else {
    options.app_dir = running_executable_path().parent_path();
  }
  if (parser.isSet(close_request))
    options.close_request_file = fs::path(parser.value(close_request).toStdU16String());
  result.options = options;
  return result;
}

}  // namespace updater
