// The page's files (web/page/), compiled into the program by the build.
#pragma once

#include <span>
#include <string_view>

namespace kolven::web {

struct PageFile {
  std::string_view name;  // the file's name in web/page/, e.g. "app.js"
  std::string_view body;  // its bytes
};

// Every file of web/page/, in name order; the views stay valid for the
// program's life.
std::span<const PageFile> PageFiles();

}  // namespace kolven::web
