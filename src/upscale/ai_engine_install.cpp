/*
 * Fetches the AI engine's zip archive into the engine root, judges it, unpacks it and reports
 * whether an executable is in place. `download_ai_engine` turns the engine setting and the
 * platform into an archive name, and `install` does the work, passing the HTTP stream through an
 * ArchiveDownload that writes, hashes and shows progress in one pass. Judgement waits until the
 * stream has ended: by digest when one is expected, and by zip structure when no length was
 * announced. Errors are collected while a progress dialog is open and shown once it has closed.
 * Nothing is remembered between calls except the expected digests and limits; the installed state
 * is read from disk.
 */
#include "upscale/ai_engine_install.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/platform.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/settings.h"
#include "net/http.h"
#include "net/sha256.h"
#include "net/vendor_service.h"
#include "policy/formatting.h"
#include "upscale/zip_extract.h"

// Digests of the engine archives, set at build time (CMake cache variables of the same names).
#ifndef TREVANA_AI_ENGINE_SHA256_REALESRGAN_WIN64
#define TREVANA_AI_ENGINE_SHA256_REALESRGAN_WIN64 ""
#endif
#ifndef TREVANA_AI_ENGINE_SHA256_REALESRGAN_LINUX
#define TREVANA_AI_ENGINE_SHA256_REALESRGAN_LINUX ""
#endif
#ifndef TREVANA_AI_ENGINE_SHA256_REALESRGAN_MACOS
#define TREVANA_AI_ENGINE_SHA256_REALESRGAN_MACOS ""
#endif

namespace trevana {

namespace fs = std::filesystem;

namespace {

// 1 GiB, given to the unpacker as its limit. The size of the archive itself is limited separately
// by `max_archive_bytes_`. The shift is done on a uintmax_t so that its width does not depend on
// int.
constexpr std::uintmax_t AI_ENGINE_MAX_UNPACKED_BYTES = std::uintmax_t{1} << 30;
// Left free on the engine folder's disk by a download of known size.
constexpr long long AI_ENGINE_DOWNLOAD_KEEP_FREE_BYTES = 64LL << 20;

constexpr std::string_view DIALOG_TITLE = "AI Engine";
constexpr std::string_view DOWNLOAD_DIALOG_TITLE = "AI Engine Download";
constexpr std::string_view NOT_INSTALLED_WARNING =
    "AI upscaling is enabled, but the engine is not installed.\n\n"
    "Open the Upscale tab and click 'AI Setup' first.";

// Keeps the host's progress dialog open for one scope, closing it on every way out.
class TaskProgress {
 public:
  // Only a reference to the host is kept, so the host must outlive this object. Scopes must not
  // overlap: `install` closes the download's dialog before it opens the one for extraction.
  TaskProgress(Host& host, std::string_view title, std::string_view text) : host_(host) {
    host_.begin_task_progress(title, text);
  }
  ~TaskProgress() { host_.end_task_progress(); }
  // A copy would end the same dialog a second time from its own destructor.
  TaskProgress(const TaskProgress&) = delete;
  TaskProgress& operator=(const TaskProgress&) = delete;
  void update(std::string_view text, std::optional<double> percent) {
    host_.update_task_progress(text, percent);
  }

 private:
  Host& host_;
};

// Refusals of an archive for its size; its partial file is removed rather than kept.
class ArchiveTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The archive download: written to `path` as it arrives, hashed on the way, with progress. It
// never takes more than `max_bytes`, and one of announced size starts only when the disk holds it.
class ArchiveDownload {
 public:
  // The calls must come in the order `open`, `write` for each chunk, `finish`, and then `digest`.
  // `progress` is held by reference and therefore has to be declared before this object, as
  // `install` does.
  ArchiveDownload(fs::path path, std::string archive_name, long long max_bytes,
                  TaskProgress& progress)
      : path_(std::move(path)),
        name_(std::move(archive_name)),
        max_bytes_(max_bytes),
        progress_(progress) {}

  // Runs when the response head arrives, before any of the body. Both checks come before the
  // truncating open, so a refusal for lack of space leaves an older file at `path_` as it was.
  void open(const HttpResponseHead& head) {
    total_ = head.content_length;
    if (total_ && *total_ > max_bytes_)
      throw ArchiveTooLarge("the archive " + name_ + " is larger than the limit of " +
                            format_size(static_cast<double>(max_bytes_)) +
                            " (the server announced " + format_size(static_cast<double>(*total_)) +
                            ")");
    // Without an announced length there is nothing to compare, and only the limit in `write`
    // applies. An archive of 50 MiB needs 114 MiB free, the extra 64 MiB being the reserve. The
    // parent folder is asked because the archive may not exist yet. If the query fails, the check
    // is skipped and a full disk shows up as a write error.
    if (total_) {
      std::error_code ec;
      const fs::space_info space = fs::space(path_.parent_path(), ec);
      const auto needed = static_cast<std::uintmax_t>(*total_ + AI_ENGINE_DOWNLOAD_KEEP_FREE_BYTES);
      if (!ec && space.available < needed)
        throw std::runtime_error(
            "not enough free space for the download: " + format_size(static_cast<double>(needed)) +
            " needed, " + format_size(static_cast<double>(space.available)) + " free");
    }
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_) throw std::runtime_error("cannot write " + path_to_utf8(path_));
    report(true);
  }

  void write(std::string_view chunk) {
    // Tested before writing, so the file never grows past the limit even when the server announced
    // no length or a wrong one. Reaching the limit exactly is allowed: with a limit of 100 and 90
    // received, a chunk of 10 passes and one of 11 throws.
    if (received_ + static_cast<long long>(chunk.size()) > max_bytes_)
      throw ArchiveTooLarge("the archive " + name_ + " is larger than the limit of " +
                            format_size(static_cast<double>(max_bytes_)));
    out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out_) throw std::runtime_error("cannot write " + path_to_utf8(path_));
    // Hashed only after the write was accepted, in the same order as the file, so the digest
    // describes the bytes handed to the file without reading it back.
    hash_.update(chunk);
    received_ += static_cast<long long>(chunk.size());
    report(false);
  }

  void finish() {
    // Closing flushes what the stream still buffers, so a full disk may become visible only here.
    // That is why the stream is tested once more afterwards.
    out_.close();
    if (!out_) throw std::runtime_error("cannot write " + path_to_utf8(path_));
    report(true);
  }

  std::string digest() { return hash_.hex_digest(); }
  bool length_known() const { return total_.has_value(); }
  long long received() const { return received_; }

 private:
  // Redraws when the whole percentage changes (or, without a known size, every MiB).
  void report(bool always) {
    // Stays empty when the length is unknown or 0, which also avoids dividing by zero. With a
    // length, 3 MiB of 40 MiB is 7.5 percent and gives step 7, so the next redraw comes at 8
    // percent. Without one, shifting by 20 bits counts whole MiB.
    std::optional<double> percent;
    long long step = received_ >> 20;
    if (total_ && *total_ > 0) {
      percent =
          std::min(100.0, 100.0 * static_cast<double>(received_) / static_cast<double>(*total_));
      step = static_cast<long long>(*percent);
    }
    // `open` and `finish` pass true so that the first and the last state are drawn even if the
    // step has not moved.
    if (!always && step == last_step_) return;
    last_step_ = step;
    std::string text = "Downloading " + name_ + ": " + format_size(static_cast<double>(received_));
    if (total_) text += " of " + format_size(static_cast<double>(*total_));
    progress_.update(text, percent);
  }

  fs::path path_;
  std::string name_;
  long long max_bytes_;
  TaskProgress& progress_;
  std::ofstream out_;
  Sha256 hash_;
  std::optional<long long> total_;
  long long received_ = 0;
  // Matches no real step, as both ways of counting start at 0.
  long long last_step_ = -1;
};

}  // namespace

std::string_view ai_engine_platform_name(OsKind os) { return os_system_name(os); }

// For example root/RealESRGAN/linux. The engine name keeps its case and only the platform is
// lowered, which matters on file systems that distinguish case.
fs::path ai_engine_dir(const fs::path& root, std::string_view engine, OsKind os) {
  return root / path_from_utf8(engine) / to_lower_ascii(ai_engine_platform_name(os));
}

std::optional<fs::path> ai_engine_binary_path(const fs::path& root, std::string_view engine,
                                              OsKind os) {
  if (engine != "RealESRGAN") return std::nullopt;
  return ai_engine_dir(root, engine, os) / executable_name("realesrgan-ncnn-vulkan", os);
}

std::string built_in_ai_engine_sha256(std::string_view archive_name) {
  if (archive_name == "realesrgan-win64.zip") return TREVANA_AI_ENGINE_SHA256_REALESRGAN_WIN64;
  if (archive_name == "realesrgan-linux.zip") return TREVANA_AI_ENGINE_SHA256_REALESRGAN_LINUX;
  if (archive_name == "realesrgan-macos.zip") return TREVANA_AI_ENGINE_SHA256_REALESRGAN_MACOS;
  return "";
}

AiEngineInstaller::AiEngineInstaller(UiTaskQueue& ui, Host& host, ActivityLog& logs,
                                     const Settings& settings, fs::path root_dir)
    : ui_(ui), host_(host), logs_(logs), settings_(settings), root_dir_(std::move(root_dir)) {
  // Every archive in the table gets an entry, including those for other platforms.
  // `set_expected_sha256` later replaces single entries, and `install` looks them up by archive
  // name.
  for (const auto& [engine, archives] : AI_ENGINE_ARCHIVES)
    for (const auto& [platform, archive] : archives)
      expected_sha256_[archive] = built_in_ai_engine_sha256(archive);
}

fs::path AiEngineInstaller::ai_engine_dir(std::string_view engine) const {
  return trevana::ai_engine_dir(root_dir_, engine);
}

std::optional<fs::path> AiEngineInstaller::ai_engine_binary_path(std::string_view engine) const {
  return trevana::ai_engine_binary_path(root_dir_, engine);
}

bool AiEngineInstaller::ai_engine_installed(std::string_view engine) const {
  const auto binary = ai_engine_binary_path(engine);
  return binary && is_user_executable(*binary);
}

void AiEngineInstaller::set_expected_sha256(const std::string& archive_name, std::string hex) {
  expected_sha256_[archive_name] = std::move(hex);
}

// Two lookups lead to the archive: "RealESRGAN" on Linux gives "realesrgan-linux.zip". A miss in
// either is shown in a dialog and ends the action before anything is downloaded. The engine name
// is copied first, so the whole installation works with one value.
bool AiEngineInstaller::download_ai_engine() {
  const std::string engine = settings_.get(setting::upscale_ai_engine);
  const std::string platform(ai_engine_platform_name());
  const auto archives = AI_ENGINE_ARCHIVES.find(engine);
  if (archives == AI_ENGINE_ARCHIVES.end()) {
    host_.show_error(DIALOG_TITLE, "No archive mapping defined for engine: " + engine);
    return false;
  }
  const auto archive = archives->second.find(platform);
  if (archive == archives->second.end()) {
    host_.show_error(DIALOG_TITLE, "No archive available for platform: " + platform);
    return false;
  }
  return install(engine, archive->second);
}

bool AiEngineInstaller::install(const std::string& engine, const std::string& archive_name) {
  const std::string url = ai_engine_archive_url(archive_name);
  std::error_code ec;
  fs::create_directories(root_dir_, ec);  // a failure shows up as the archive's write error
  const fs::path archive_path = root_dir_ / path_from_utf8(archive_name);
  logs_.log("⬇️ Downloading AI engine (" + engine + ") from:\n" + url);

  const auto expected = expected_sha256_.find(archive_name);
  const std::string expected_digest = expected == expected_sha256_.end() ? "" : expected->second;
  // Filled in rather than shown on the spot: the block below must end first, which closes the
  // progress dialog before the error dialog opens.
  std::optional<std::pair<std::string_view, std::string>> failure;  // dialog prefix, error
  {
    TaskProgress progress(host_, DOWNLOAD_DIALOG_TITLE, "Downloading " + archive_name + " ...");
    ArchiveDownload download(archive_path, archive_name, max_archive_bytes_, progress);
    HttpRequest request;
    request.url = url;
    try {
      safe_urlopen_stream(std::move(request), download_timeout_,
                          {[&](const HttpResponseHead& head) { download.open(head); },
                           [&](std::string_view chunk) { download.write(chunk); }});
      // Has to come before the checks, because the zip test reads the file by its path and would
      // miss bytes still buffered in the stream.
      download.finish();
      // A matching digest does not skip the second test: a body without a length is still examined
      // as a zip archive. A mismatch does skip it, since the outcome is already settled.
      if (!expected_digest.empty() && !sha256_matches(expected_digest, download.digest())) {
        // An archive that is not the published one is never unpacked, nor kept.
        fs::remove(archive_path, ec);
        failure.emplace("Download failed: ", "the downloaded archive " + archive_name +
                                                 " does not match its expected SHA-256 checksum");
      } else if (!download.length_known()) {
        // Without a length the end of the connection ends the body, also one that broke off:
        // only the archive can tell that it arrived whole.
        if (const auto damage = zip_archive_damage(archive_path))
          failure.emplace("Download failed: ",
                          "the download is incomplete: " +
                              format_size(static_cast<double>(download.received())) +
                              " arrived without a length and are not a whole zip archive (" +
                              *damage + ")");
      }
    } catch (const ServerUnavailable& e) {
      // Has its own handler ahead of the general one so that the dialog names the server as the
      // cause instead of the download.
      failure.emplace("Server error: ", e.what());
    } catch (const ArchiveTooLarge& e) {
      fs::remove(archive_path, ec);
      failure.emplace("Download failed: ", e.what());
    } catch (const std::exception& e) {
      // A partly written archive stays; the next attempt overwrites it.
      failure.emplace("Download failed: ", e.what());
    }
  }
  // Returns before the engine folder is touched, so an engine installed earlier stays usable after
  // a failed download.
  if (failure) {
    host_.show_error(DOWNLOAD_DIALOG_TITLE, std::string(failure->first) + failure->second);
    logs_.log("❌ AI engine download failed: " + failure->second);
    return false;
  }

  logs_.log("📦 Extracting " + path_to_utf8(archive_path) + " ...");
  const fs::path engine_dir = ai_engine_dir(engine);
  std::optional<std::string> extract_error;
  {
    TaskProgress progress(host_, DOWNLOAD_DIALOG_TITLE, "Extracting " + archive_name + " ...");
    // No percentage is given, as the unpacker is handed no callback through which it could report
    // one.
    progress.update("Extracting " + archive_name + " ...", std::nullopt);
    try {
      // The engine with its models is tens of megabytes; an archive that claims more is no engine.
      ZipLimits limits;
      limits.max_unpacked_bytes = AI_ENGINE_MAX_UNPACKED_BYTES;
      const ZipExtractReport report = extract_zip_inside(archive_path, engine_dir, limits);
      // Refused members are logged without failing the installation; only an exception does that.
      for (const auto& [name, reason] : report.refused)
        logs_.log("⚠️ Refused AI engine archive member \"" + name + "\": " + reason);
    } catch (const std::exception& e) {
      extract_error = e.what();
    }
  }
  // Done whether or not unpacking succeeded. An error here is ignored, because an archive left
  // behind is overwritten by the next download.
  fs::remove(archive_path, ec);
  if (extract_error) {
    host_.show_error(DOWNLOAD_DIALOG_TITLE, "Extract failed: " + *extract_error);
    logs_.log("❌ AI engine extract failed: " + *extract_error);
    return false;
  }

  const std::optional<fs::path> binary = ai_engine_binary_path(engine);
  if (!IS_WINDOWS && binary) {
    std::error_code chmod_error;
    // The bits are added, not set, so existing read and write permissions survive: 0644 becomes
    // 0755. A failure is only logged, and the installation still counts as done.
    fs::permissions(*binary, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, chmod_error);
    if (chmod_error) {
      logs_.log("⚠️ Could not chmod AI engine binary: " + chmod_error.message() + ": " +
                path_to_utf8(*binary));
    }
  }
  logs_.log("✅ AI engine installed at: " + path_to_utf8(binary.value_or(engine_dir)));
  host_.show_info(DIALOG_TITLE, "AI engine downloaded and installed successfully.");
  return true;
}

bool AiEngineInstaller::ensure_ai_engine(const std::string& engine) {
  // Looks at the disk on each call, so an engine installed after one warning is found by the next
  // call. The answer is not looked up again once the warning has been dismissed.
  if (ai_engine_installed(engine)) return true;
  try {
    ui_.call_on_ui_thread([this] { host_.show_warning(DIALOG_TITLE, NOT_INSTALLED_WARNING); });
  } catch (...) {
    // The window is gone: nobody is left to warn, and the answer stays "not installed".
  }
  return false;
}

}  // namespace trevana
