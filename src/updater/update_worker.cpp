// The steps of the update, on the "update-worker" thread.
#include <chrono>
#include <random>
#include <thread>

#include "updater/archive.h"
#include "updater/constants.h"
#include "updater/errors.h"
#include "updater/http_client.h"
#include "updater/install_helper.h"
#include "updater/installation.h"
#include "updater/installed_package.h"
#include "updater/platform.h"
#include "updater/signature.h"
#include "updater/text.h"
#include "updater/update_lock.h"
#include "updater/update_server.h"
#include "updater/updater_window.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

constexpr auto PACKAGE_TIMEOUT = std::chrono::seconds(30);
// About the longest that a cancel or the app's exit goes unnoticed during the wait.
constexpr auto WAIT_POLL_INTERVAL = std::chrono::milliseconds(200);
constexpr size_t SIGNATURE_BODY_LIMIT = 16384;

const std::string APP(APP_NAME);

// A new folder "trevana_update_…" in the system's temporary area.
fs::path create_temporary_folder() {
  std::random_device device;
  std::mt19937_64 engine(device());
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "trevana_update_";
    for (int i = 0; i < 10; ++i) name += letters[engine() % 36];
    // create_directory() returns false when the name is taken, which leads to another try; other
    // errors throw at once.
    if (fs::create_directory(base / name)) {
      // Takes access from group and others before the package is stored here.
      fs::permissions(base / name, fs::perms::owner_all, fs::perm_options::replace);
      return base / name;
    }
  }
  throw IoError("Could not create a temporary folder in " + path_text(base));
}

// Where the failure happened and why, kept as the entry that stands for a stack trace in the
// persistent log (this program has no symbolised traces).
std::string failure_trace(const std::string& stage, const std::exception& error) {
  return "Traceback (update-worker):\n  stage: " + stage + "\n  " + error_kind(error) + ": " +
         error.what();
}

}  // namespace

// Runs one update and turns its outcome into log lines and window state. stage and temp_folder
// live here, not in run_update(), so that they survive its exceptions: the one names the failing
// step, the other is removed below whatever the outcome.
void UpdaterWindow::worker() {
  std::string stage = "starting";
  fs::path temp_folder;
  try {
    run_update(stage, temp_folder);
  } catch (const UpdateCancelled&) {
    log("Update cancelled. No installation is running.");
    // The window goes once the temporary folder is gone (its destructor waits for this thread).
    ui([this] { destroy_window(); });
  } catch (const std::exception& e) {
    write_persistent_log(failure_trace(stage, e));
    fail(stage + ": " + error_kind(e) + ": " + e.what());
  } catch (...) {
    fail(stage + ": unexpected error: unknown error");
  }
  // By now run_update() has returned or unwound, so its archive object and folder lock are gone. A
  // folder that cannot be removed is only a warning and leaves the update's result as it is.
  if (!temp_folder.empty()) {
    std::error_code ec;
    fs::remove_all(temp_folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      log("Cleanup warning: input/output error: " + ec.message());
  }
  // Comes last because start_worker() refuses a new run while this is true.
  worker_active_ = false;
}

// Goes through the update in order; a step that fails leaves by exception, and worker() reports it
// under the stage set last. The progress ranges are 5 to 55 for the download, 56 to 74 for
// extraction and 76 to 97 for copying.
void UpdaterWindow::run_update(std::string& stage, fs::path& temp_folder_out) {
  stage = "checking for updates";
  set_progress(2, "Checking for updates…");
  log("Contacting the update server…");
  const std::string installed = load_local_version(app_dir_);
  const std::string latest = fetch_latest_version(settings_);
  check_cancelled();
  log("Latest version: " + latest);

  // Only equality of the texts counts, not which version is newer: any other version on the server
  // starts an update. "Unknown" is no valid version, so a missing version file leads to one as
  // well.
  if (installed == latest) {
    set_progress(100, APP + " is already up to date (" + installed + ").");
    complete();
    return;
  }

  // From here to the end this updater is the only one working on the installation folder.
  const UpdateLock lock(app_dir_);
  if (lock.state() == UpdateLock::State::HeldElsewhere) {
    log("Another update is running for this installation; this one ends here.");
    set_progress(0, "Another update is running.");
    complete();
    return;
  }
  // Unavailable does not end the update: it goes on without the lock.
  if (lock.state() == UpdateLock::State::Unavailable)
    log("Could not lock the installation folder for the update: " + lock.error());

  const std::string package = package_name_for(latest);
  const std::string package_url = update_base_url(settings_) + "/" + package;
  // Handed to worker() at once, so the folder is removed even if the next step throws.
  temp_folder_out = create_temporary_folder();
  const fs::path temp_folder = temp_folder_out;
  const fs::path archive_path = temp_folder / package;
  const fs::path extraction = temp_folder / "extract";
  log("Downloading " + package);

  stage = "downloading update";
  set_progress(5, "Downloading " + latest + "…");
  DownloadLimits limits;
  limits.max_bytes = settings_.max_package_bytes;
  limits.keep_free_bytes = SPACE_RESERVE_BYTES;
  const DownloadResult download = download_to_file(
      build_request(package_url), archive_path, PACKAGE_TIMEOUT, limits,
      [this] { check_cancelled(); },
      [this, &latest](long long received, long long expected) {
        const std::string got = one_decimal(received, MIB);
        // With a length, 25 of 100 MB give 5 + 12.5 = 17.5 percent. Without one, each full MiB
        // adds a percent: 10 MiB give 15, and from 49 MiB on the bar rests at 54.
        if (expected > 0) {
          set_progress(
              5 + 50.0 * static_cast<double>(received) / static_cast<double>(expected),
              "Downloading " + latest + ": " + got + " MB / " + one_decimal(expected, MIB) + " MB");
        } else {
          set_progress(std::min<long long>(54, 5 + received / MIB),
                       "Downloading " + latest + ": " + got + " MB");
        }
      });
  if (download.expected > 0 && download.received != download.expected)
    throw NetworkError("Download was incomplete: received " + with_thousands(download.received) +
                       " of " + with_thousands(download.expected) + " bytes");
  if (download.cut_short)
    throw NetworkError("Download was incomplete: the transfer broke off after " +
                       with_thousands(download.received) + " bytes");
  // Without a length the end of the connection is the end of the body, also when it broke off
  // early: only the archive itself can tell that it arrived whole.
  if (download.expected == 0 && !ends_like_zip_archive(archive_path))
    throw NetworkError("Download was incomplete: " + with_thousands(download.received) +
                       " bytes arrived without a length and do not end like a zip archive");

  log("Download complete. Verifying archive…");
  stage = "verifying archive";
  set_progress(56, "Verifying downloaded archive…");
  // Done before ZipArchive opens the file, so with a signing key set a package that fails the
  // check is not parsed.
  const std::optional<std::string> signed_comment = verify_signature(archive_path, package);
  ZipArchive archive(archive_path);
  const std::vector<ArchiveEntry> entries =
      validate_archive(archive.entries(), required_package_entries());
  if (const auto bad = archive.first_corrupt_entry())
    throw ArchiveError("Archive verification failed at " + *bad);
  // The archive already lies in this folder, so only the unpacked size and the reserve must still
  // fit.
  const long long needed = total_uncompressed_size(entries) + SPACE_RESERVE_BYTES;
  const long long free = free_space_bytes(temp_folder);
  if (free < needed)
    throw ValueError("Not enough temporary disk space: need approximately " +
                     one_decimal(needed, GIB) + " GB, have " + one_decimal(free, GIB) + " GB");

  const auto count = static_cast<long long>(entries.size());
  log("Extracting " + with_thousands(count) + " archive entries…");
  stage = "extracting archive";
  fs::create_directories(extraction);
  // number counts from 1 for the messages, while the entry index starts at 0. Half of the entries
  // done gives 56 + 9 = 65 percent. A cancel takes effect between two entries.
  for (long long number = 1; number <= count; ++number) {
    check_cancelled();
    archive.extract_entry(static_cast<size_t>(number - 1), extraction);
    set_progress(56 + 18.0 * static_cast<double>(number) / static_cast<double>(count),
                 "Extracting update: " + with_thousands(number) + " / " + with_thousands(count));
  }

  stage = "checking installation readiness";
  const fs::path payload = find_payload_dir(extraction);
  set_progress(74, "Checking installation permissions and disk space…");
  // Comes before the wait for the app: an installation that cannot go ahead fails before the user
  // is asked to close it.
  preflight_install(payload, latest);

  wait_for_main_app();
  // The last point at which a cancel takes effect; the installation below has no further check.
  check_cancelled();

  log("Installing update files…");
  stage = "installing update";
  // Set before the button is disabled: that callback waits for the next drain of the queue, and a
  // click until then meets this flag in cancel().
  installing_ = true;
  ui([this] { cancel_button_enabled(false); });
  if constexpr (IS_LINUX)
    install_with_temporary_helper(payload, temp_folder);
  else
    install_in_process(payload);

  set_progress(99, "Finalizing permissions and version information…");
  stage = "finalizing update";
  ensure_linux_executables(app_dir_);
  // Recorded only once the files are installed, since verify_signature() holds the next package
  // against this record; a failed installation leaves the earlier one in place.
  if (signed_comment) {
    // The files are in place whatever happens here: a record that cannot be written is told,
    // not turned into a failed update.
    try {
      record_installed_package(app_dir_, *signed_comment);
    } catch (const std::exception& e) {
      log("Warning: could not record the installed package's signature (" + std::string(e.what()) +
          "); the next update cannot refuse an older signed package.");
    }
  }
  log("Update to " + latest + " completed successfully.");
  set_progress(100, APP + " " + latest + " is ready.");
  complete();
}

// Gives the trusted comment of the verified signature, which run_update() records after the
// installation, or nothing when the build has no key. With a key set, a signature that cannot be
// downloaded ends the update.
std::optional<std::string> UpdaterWindow::verify_signature(const fs::path& archive,
                                                           const std::string& package) {
  if (settings_.signing_public_key.empty()) {
    // exchange() returns the former value, so the note is logged once per window, also after
    // retries.
    if (!tls_only_noted_.exchange(true))
      log("This build has no update signing key: the package is checked by TLS alone.");
    return std::nullopt;
  }
  const std::string signature_name = package + ".minisig";
  const std::string signature_url = update_base_url(settings_) + "/" + signature_name;
  std::string signature_text;
  try {
    signature_text =
        fetch_text(build_request(signature_url), SIGNATURE_BODY_LIMIT, PACKAGE_TIMEOUT);
  } catch (const UpdateError& e) {
    throw SignatureError("The package signature " + signature_name + " could not be downloaded (" +
                         e.what() + "); the package is not installed without it");
  }
  const VerifiedSignature verified =
      verify_minisign(archive, signature_text, settings_.signing_public_key);
  // A genuine signature of another package (an older release copied to this name) must not do.
  check_package_signature_comment(verified.trusted_comment, package,
                                  installed_package_timestamp(app_dir_));
  log("Package signature verified (trusted comment: " +
      quoted_for_message(verified.trusted_comment) + ").");
  return verified.trusted_comment;
}

void UpdaterWindow::preflight_install(const fs::path& payload, const std::string& latest) {
  check_installation_ready(payload, app_dir_, latest);
}

// Returns once the main app has ended, or at once if there is none to wait for (a PID of 0 or
// less, or a process already gone). The close request file is removed on each of these ways out,
// so that no request stays behind for the app's next start.
void UpdaterWindow::wait_for_main_app() {
  if (wait_pid_ <= 0 || !is_process_running(main_app_)) {
    remove_close_request();
    return;
  }
  log("The update is downloaded and ready to install.");
  set_progress(75, "Close " + APP + " to install the update.");
  ui([this] { close_app_button_shown(true); });
  try {
    while (true) {
      // Asked before the process, so a cancel wins when the app ends within the same interval.
      check_cancelled();
      if (!is_process_running(main_app_)) break;
      std::this_thread::sleep_for(WAIT_POLL_INTERVAL);
    }
  } catch (const UpdateCancelled&) {
    // A request Trevana has not seen yet would close it for an update that is not coming.
    remove_close_request();
    throw;
  }
  remove_close_request();
  ui([this] { close_app_button_shown(false); });
  log(APP + " closed. Installation is continuing automatically.");
}

// Needs no request to exist: remove() with an error code throws neither for a missing file nor for
// one it cannot delete.
void UpdaterWindow::remove_close_request() {
  if (close_request_file_.empty()) return;
  std::error_code ec;
  fs::remove(close_request_file_, ec);
}

// Copying moves the bar from 76 to 97: 50 of 200 give 76 + 5.25 = 81.25. A total of 0 is divided
// as 1 to avoid a division by zero, while the text still shows 0.
void UpdaterWindow::show_install_progress(long long done, long long total,
                                          const std::string& name) {
  const long long shown_total = std::max<long long>(1, total);
  set_progress(
      76 + 21.0 * static_cast<double>(done) / static_cast<double>(shown_total),
      "Installing: " + name + " (" + with_thousands(done) + " / " + with_thousands(total) + ")");
}

void UpdaterWindow::install_with_temporary_helper(const fs::path& payload,
                                                  const fs::path& temp_folder) {
  log("Starting isolated system installation helper…");
  // The helper compares paths as text: both sides are given in canonical form, so a link in the
  // way to the installation folder cannot hide the running updater from it.
  std::error_code ec;
  fs::path app_dir = fs::canonical(app_dir_, ec);
  if (ec) app_dir = app_dir_;
  HelperCallbacks callbacks;
  callbacks.on_progress = [this](const HelperOutput::Progress& p) {
    show_install_progress(p.done, p.total, p.name);
  };
  callbacks.on_log = [this](const std::string& line) { log(line); };
  run_install_helper(payload, app_dir, running_updater_, temp_folder, callbacks);
}

void UpdaterWindow::install_in_process(const fs::path& payload) {
  copy_payload(payload, app_dir_, path_text(running_updater_.filename()),
               [this](long long done, long long total, const std::string& name) {
                 show_install_progress(done, total, name);
               });
}

}  // namespace updater
