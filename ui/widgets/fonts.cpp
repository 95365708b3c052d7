/*
 * Builds the panel's fixed-pitch and proportional fonts. Both go through MakeFont and differ in
 * their family list, tried in order, and their style hint.
 */
#include "fonts.h"

#include <QStringList>

namespace kolven::ui {
namespace {

QFont MakeFont(const QStringList& families, QFont::StyleHint hint, int pixelSize, bool bold) {
  QFont font;
  font.setFamilies(families);
  // Guides Qt's choice when none of the families is installed.
  font.setStyleHint(hint);
  // Pixels, not points, so the height does not vary with the screen's DPI.
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace

QFont GothicFont(int pixelSize, bool bold) {
  static const QStringList families{QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"),
                                    QStringLiteral("IPAゴシック"), QStringLiteral("monospace")};
  return MakeFont(families, QFont::TypeWriter, pixelSize, bold);
}

QFont PGothicFont(int pixelSize, bool bold) {
  static const QStringList families{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                                    QStringLiteral("IPA Pゴシック"), QStringLiteral("sans-serif")};
  return MakeFont(families, QFont::SansSerif, pixelSize, bold);
}

}  // namespace kolven::ui
