/*
 * Decides between Japanese and English and puts the choice in place. ChooseLanguage takes the
 * first usable answer from KOLVEN_LANG, the setting and the locale variables; InstallLanguage
 * loads the translation and writes the choice back to KOLVEN_LANG. That variable is both input and
 * output, so a later ChooseLanguage in the same process returns what was installed.
 */
#include "language.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>

#include "ini_file.h"

namespace kolven::ui {
namespace {

// "ja_JP.UTF-8", "ja@x" and "ja" name the language "ja".
QString LanguageCode(const QString& locale) {
  const qsizetype end = locale.indexOf(QRegularExpression(QStringLiteral("[_.@]")));
  return (end < 0 ? locale : locale.left(end)).trimmed().toLower();
}

QString MessageLocale() {
  // An empty variable counts as unset: LC_ALL="" falls through to LC_MESSAGES.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) return value;
  }
  return QString();
}

}  // namespace

Language LanguageOfLocale(const QString& locale, const QString& languageList) {
  const QString code = LanguageCode(locale);
  // Tested before the list is looked at, so "C.UTF-8" (code "c") gives Japanese even when LANGUAGE
  // is "en".
  if (code.isEmpty() || code == QLatin1String("c") || code == QLatin1String("posix")) return Language::Japanese;
  // Only the first entry counts: "de:ja" gives "de" and therefore English. An empty first entry
  // leaves the decision to the locale.
  const QString first = LanguageCode(languageList.section(QLatin1Char(':'), 0, 0));
  const QString chosen = first.isEmpty() ? code : first;
  return chosen == QLatin1String("ja") ? Language::Japanese : Language::English;
}

bool ParseLanguage(const QString& text, Language* language) {
  const QString code = text.trimmed().toLower();
  if (code == QLatin1String("ja")) {
    *language = Language::Japanese;
  } else if (code == QLatin1String("en")) {
    *language = Language::English;
  } else {
    // `*language` stays untouched here, which lets ChooseLanguage try one source after another on
    // the same variable.
    return false;
  }
  return true;
}

Language ChooseLanguage(const QString& setting) {
  Language language = Language::Japanese;
  if (ParseLanguage(qEnvironmentVariable("KOLVEN_LANG"), &language)) return language;
  if (ParseLanguage(setting, &language)) return language;
  return LanguageOfLocale(MessageLocale(), qEnvironmentVariable("LANGUAGE"));
}

bool InstallLanguage(QCoreApplication& app, Language language) {
  const bool english = language == Language::English;
  qputenv("KOLVEN_LANG", english ? "en" : "ja");
  if (!english) return true;
  // Installing a translator does not hand over ownership; as a child of `app` it lives as long as
  // the application needs it.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral(":/i18n/kolven_en.qm"))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QString SessionText(const std::string& text) { return QCoreApplication::translate("Session", text.c_str()); }

QString LanguageSetting(const QString& iniPath) {
  return QString::fromStdString(IniFile(iniPath.toStdString()).ReadString("Option", "Language", ""));
}

}  // namespace kolven::ui
