#include "config_folder.h"

#include <windows.h>  // first: the headers below build on it

#include <shlobj.h>

#include "wide_text_win32.h"

namespace kolven {

std::string UserConfigFolder() {
  wchar_t* folder = nullptr;
  std::string out;
  if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder) == S_OK) out = WideToUtf8(folder);
  ::CoTaskMemFree(folder);
  return out + "\\kolven";
}

}  // namespace kolven
