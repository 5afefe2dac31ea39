// The Recycle Bin, through the shell's IFileOperation.
//
// The shell deletes an item outright when its drive has no Recycle Bin (network shares, some
// removable drives) or the item is too large for it. Such a drive is refused beforehand
// (SHQueryRecycleBinW fails for it), and the operation asks for the shell's warning before any
// permanent deletion, so the user can still say no; a refused or cancelled operation leaves the
// item where it was.
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>

#include "app/text_util.h"
#include "app/trash.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

std::string hresult_text(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    text = path_to_utf8(fs::path(std::wstring(buffer, length)));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) {
    char code[32];
    std::snprintf(code, sizeof code, "error 0x%08lX", static_cast<unsigned long>(hr));
    text = code;
  }
  return text;
}

// COM for the calling thread, for as long as the move takes.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT hr_;
};

template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

class WindowsTrash : public Trash {
 public:
  TrashResult move_to_trash(const fs::path& path) override {
    TrashResult result;
    std::error_code ec;
    const fs::path item = fs::absolute(path, ec).lexically_normal();
    if (!fs::exists(fs::symlink_status(item, ec))) {
      result.error = "it does not exist";
      return result;
    }
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    const std::wstring root = item.root_path().wstring();
    if (FAILED(SHQueryRecycleBinW(root.c_str(), &info))) {
      result.error = "the drive " + path_to_utf8(item.root_path()) + " has no Recycle Bin";
      return result;
    }
    ComScope com;
    if (!com.usable()) {
      result.error = "the shell is not available";
      return result;
    }
    Released<IFileOperation> operation;
    HRESULT hr =
        CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&operation.p));
    if (SUCCEEDED(hr))
      hr = operation.p->SetOperationFlags(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI |
                                          FOF_SILENT | FOF_WANTNUKEWARNING | FOFX_RECYCLEONDELETE |
                                          FOFX_EARLYFAILURE);
    Released<IShellItem> shell_item;
    if (SUCCEEDED(hr))
      hr =
          SHCreateItemFromParsingName(item.wstring().c_str(), nullptr, IID_PPV_ARGS(&shell_item.p));
    if (SUCCEEDED(hr)) hr = operation.p->DeleteItem(shell_item.p, nullptr);
    if (SUCCEEDED(hr)) hr = operation.p->PerformOperations();
    BOOL aborted = FALSE;
    if (SUCCEEDED(hr)) operation.p->GetAnyOperationsAborted(&aborted);
    if (FAILED(hr) || aborted || fs::exists(fs::symlink_status(item, ec))) {
      result.error = FAILED(hr) ? hresult_text(hr) : std::string("the move was cancelled");
      return result;
    }
    result.moved = true;
    return result;
  }
};

}  // namespace

std::unique_ptr<Trash> make_system_trash() { return std::make_unique<WindowsTrash>(); }

}  // namespace trevana
