// The interface language. The designed texts are Japanese and are the
// source texts in the code; English comes from a translation compiled into
// the programs. Japanese for a Japanese or a C/POSIX locale, English for any
// other; `Option/Language` in the settings file (ja, en) overrides the
// locale, and KOLVEN_LANG overrides both for one run.
#pragma once

#include <QString>

#include <string>

class QCoreApplication;

namespace kolven::ui {

enum class Language { Japanese, English };

// The language a message locale asks for. `locale` is the message locale as
// POSIX resolves it (LC_ALL, else LC_MESSAGES, else LANG); `languageList` is
// GNU's LANGUAGE priority list, which counts only outside the C locale.
Language LanguageOfLocale(const QString& locale, const QString& languageList);

// "ja" or "en" (any case, blanks ignored) as a language; anything else none.
bool ParseLanguage(const QString& text, Language* language);

// The language of this run: KOLVEN_LANG, else `setting`, else the locale of
// the environment.
Language ChooseLanguage(const QString& setting);

// Puts the texts of `language` in place for `app` (English loads the
// compiled translation; Japanese needs nothing) and sets KOLVEN_LANG so that
// the programs this one starts speak the same language. False when the
// translation could not be loaded (the texts stay Japanese).
bool InstallLanguage(QCoreApplication& app, Language language);

// The text the session hands to its host's ShowError, translated.
QString SessionText(const std::string& text);

// The value of `Option/Language` in the settings file `iniPath` ("" when
// absent).
QString LanguageSetting(const QString& iniPath);

}  // namespace kolven::ui
