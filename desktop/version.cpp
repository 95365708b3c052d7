#include "version.h"

#include <QFile>

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#define KOLVEN_STR2(x) #x
#define KOLVEN_STR(x) KOLVEN_STR2(x)

namespace kolven {
namespace {

constexpr std::string_view kMarker = "KOLVEN-VERSION:";
// Longest version after the marker: four numbers of five digits and three dots.
constexpr qint64 kMaxVersionChars = 4 * 5 + 3;
// Programs are far smaller; a bigger file is not scanned to its end.
constexpr qint64 kMaxScanBytes = 256LL * 1024 * 1024;

// The marker that GetVersionText finds in this program's file. Kept by the
// linker even though nothing reads it in this process.
[[gnu::used]] const char kEmbeddedVersion[] = "KOLVEN-VERSION:" KOLVEN_STR(KOLVEN_VERSION_MAJOR) "." KOLVEN_STR(
    KOLVEN_VERSION_MINOR) "." KOLVEN_STR(KOLVEN_VERSION_PATCH) ".0";

struct Version {
  std::array<unsigned, 4> part{};
};

// Parses "a.b.c.d" at the start of `text`, each 0..65535, not followed by
// another digit or dot.
std::optional<Version> ParseVersion(std::string_view text) {
  Version v;
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 6) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || value > 0xFFFF) return std::nullopt;
    v.part[static_cast<std::size_t>(i)] = value;
  }
  if (pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.')) {
    return std::nullopt;
  }
  return v;
}

QString Format(unsigned major, unsigned minor, unsigned build) {
  return QString::asprintf("%u.%u.%u.0", major, minor, build);
}

// Scans the file in chunks for the first marker followed by a valid version.
std::optional<Version> ScanFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  constexpr qint64 kChunk = qint64{64} * 1024;
  const qint64 keep = static_cast<qint64>(kMarker.size()) + kMaxVersionChars + 1;
  QByteArray window;
  qint64 scanned = 0;
  while (scanned < kMaxScanBytes) {
    const QByteArray chunk = file.read(kChunk);
    if (chunk.isEmpty()) break;
    scanned += chunk.size();
    window += chunk;
    const bool atEnd = file.atEnd();
    const std::string_view text(window.constData(), static_cast<std::size_t>(window.size()));
    std::size_t at = text.find(kMarker);
    while (at != std::string_view::npos) {
      const std::string_view rest = text.substr(at + kMarker.size());
      // A marker too close to the chunk's end is looked at again with the next chunk.
      if (!atEnd && static_cast<qint64>(rest.size()) <= kMaxVersionChars) break;
      if (auto v = ParseVersion(rest.substr(0, static_cast<std::size_t>(kMaxVersionChars) + 1))) {
        return v;
      }
      at = text.find(kMarker, at + 1);
    }
    if (window.size() > keep) window = window.right(keep);
  }
  return std::nullopt;
}

}  // namespace

QString GetVersionText(const QString& fileName) {
  if (fileName.isEmpty()) {
    return Format(KOLVEN_VERSION_MAJOR, KOLVEN_VERSION_MINOR, KOLVEN_VERSION_PATCH);
  }
  const std::optional<Version> v = ScanFile(fileName);
  if (!v) return {};
  return Format(v->part[0], v->part[1], v->part[2]);
}

bool AnswerInfoOption(int argc, const char* const* argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(help, stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("%s %d.%d.%d\n", program, KOLVEN_VERSION_MAJOR, KOLVEN_VERSION_MINOR, KOLVEN_VERSION_PATCH);
      return true;
    }
  }
  return false;
}

}  // namespace kolven
