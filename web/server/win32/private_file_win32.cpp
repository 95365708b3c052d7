// Private files on Windows: created with a protected access list that lets
// only the file's owner in (no inherited entries, so the folder's readers
// are not the file's), written to a temporary file that replaces the old one
// in one step (MoveFileExW).
#include <windows.h>  // first: the headers below build on it

#include <sddl.h>

#include <filesystem>

#include "private_file.h"
#include "wide_text_win32.h"

namespace kolven::web {
namespace {

// An open handle, closed when it goes out of scope.
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// "Owner: full access; nobody else; nothing inherited" as a security descriptor.
struct PrivateAccess {
  PrivateAccess() {
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor, nullptr);
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
  }
  ~PrivateAccess() { ::LocalFree(descriptor); }
  PrivateAccess(const PrivateAccess&) = delete;
  PrivateAccess& operator=(const PrivateAccess&) = delete;
  bool ok() const { return descriptor != nullptr; }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
};

std::string LastErrorText() { return Win32ErrorText(::GetLastError()); }

}  // namespace

bool WritePrivateFile(const std::string& path, const std::string& content, std::string& error) {
  const std::filesystem::path target = std::filesystem::u8path(path);
  std::error_code ec;
  PrivateAccess access;
  if (!access.ok()) {
    error = LastErrorText();
    return false;
  }
  if (target.has_parent_path() && !std::filesystem::exists(target.parent_path(), ec) &&
      !::CreateDirectoryW(target.parent_path().c_str(), &access.attributes)) {
    std::filesystem::create_directories(target.parent_path().parent_path(), ec);
    if (!::CreateDirectoryW(target.parent_path().c_str(), &access.attributes)) {
      error = LastErrorText();
      return false;
    }
  }
  const std::wstring temp = target.wstring() + L".new";
  ::DeleteFileW(temp.c_str());  // a leftover of a crash; CREATE_NEW below makes sure the file is ours
  UniqueHandle file(
      ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &access.attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return false;
  }
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 20));
    if (!::WriteFile(file.get(), content.data() + done, chunk, &n, nullptr) || n == 0) {
      error = LastErrorText();
      file.reset();
      ::DeleteFileW(temp.c_str());
      return false;
    }
    done += n;
  }
  if (!::FlushFileBuffers(file.get())) {
    error = LastErrorText();
    file.reset();
    ::DeleteFileW(temp.c_str());
    return false;
  }
  file.reset();
  if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastErrorText();
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  UniqueHandle file(::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content(maxBytes, '\0');
  std::size_t done = 0;
  while (done < maxBytes) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(maxBytes - done, 1 << 20));
    if (!::ReadFile(file.get(), content.data() + done, chunk, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    done += n;
  }
  content.resize(done);
  return content;
}

std::string FileStamp(const std::string& path) {
  UniqueHandle file(::CreateFileW(Utf8ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (file.get() == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file.get(), &info)) return {};
  auto wide = [](DWORD high, DWORD low) { return std::to_string((static_cast<unsigned long long>(high) << 32) | low); };
  return wide(info.nFileIndexHigh, info.nFileIndexLow) + ":" + wide(info.nFileSizeHigh, info.nFileSizeLow) + ":" +
         wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
}

}  // namespace kolven::web
