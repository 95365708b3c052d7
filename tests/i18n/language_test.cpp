// How the interface language is chosen: the locale, the settings file and
// KOLVEN_LANG, in that order of strength.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <vector>

#include "ini_file.h"
#include "language.h"

namespace kolven::ui {
namespace {

// Exercises the choice of interface language from the plain functions upwards. Tables of cases go
// straight into LanguageOfLocale and ParseLanguage; ChooseLanguage then runs against real
// environment variables, LanguageSetting against an INI file in a temporary folder, and
// InstallLanguage against the running application. The tests that change variables create an
// Environment first, so that neither the caller's locale nor an earlier case decides the result.
constexpr Language kJa = Language::Japanese;
constexpr Language kEn = Language::English;

TEST(LanguageOfLocale, JapaneseForJapaneseAndTheCLocaleEnglishForTheRest) {
  const struct {
    const char* locale;
    // Laid out as in LANGUAGE: names in order of preference, separated by colons. The first one
    // decides here: "ja:en" turns en_GB into Japanese, "en_US:en" turns ja_JP into English.
    const char* languageList;
    Language expected;
  } cases[] = {
      {"", "", kJa},
      {"C", "", kJa},
      {"POSIX", "", kJa},
      {"C.UTF-8", "", kJa},
      {"C.UTF-8", "en", kJa},  // LANGUAGE counts only outside the C locale
      {"ja_JP.UTF-8", "", kJa},
      {"ja_JP.eucJP", "", kJa},
      {"ja", "", kJa},
      {"en_US.UTF-8", "", kEn},
      {"de_DE.UTF-8", "", kEn},
      {"fr_FR@euro", "", kEn},
      {"en_GB.UTF-8", "ja:en", kJa},
      {"ja_JP.UTF-8", "en_US:en", kEn},
      {"jav_ID.UTF-8", "", kEn},  // Javanese is not Japanese
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageOfLocale(QString::fromLatin1(c.locale), QString::fromLatin1(c.languageList)), c.expected)
        << c.locale << " / " << c.languageList;
  }
}

TEST(ParseLanguage, TakesJaAndEnOnly) {
  const struct {
    const char* text;
    bool valid;
    // Compared for valid rows only; the kJa in the other rows is filler.
    Language expected;
  } cases[] = {{"ja", true, kJa}, {"EN", true, kEn},       {" en ", true, kEn},
               {"", false, kJa},  {"english", false, kJa}, {"de", false, kJa}};
  for (const auto& c : cases) {
    // Starts as Japanese, so the English rows pass only if ParseLanguage really writes its result.
    Language language = kJa;
    EXPECT_EQ(ParseLanguage(QString::fromLatin1(c.text), &language), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(language, c.expected) << c.text;
    }
  }
}

// Clears the variables that choose the language and puts them back after.
class Environment {
 public:
  // Each value is saved before its variable is unset, so a test starts with none of the five set.
  Environment() {
    for (const char* name : {"KOLVEN_LANG", "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
      saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
      qunsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left behind empty. This also undoes a
  // KOLVEN_LANG that the test or InstallLanguage has put in place.
  ~Environment() {
    for (const auto& s : saved_) s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
  }

 private:
  struct Saved {
    const char* name;
    QByteArray value;
    // qgetenv returns an empty array both for an unset variable and for an empty one; this flag
    // tells them apart.
    bool set;
  };
  std::vector<Saved> saved_;
};

TEST(ChooseLanguage, KolvenLangOverridesTheSettingWhichOverridesTheLocale) {
  const struct {
    // Null leaves the variable unset. The setting is never null, because it is passed as an
    // argument and not through the environment.
    const char* kolvenLang;
    const char* setting;
    const char* lcAll;
    const char* lang;
    Language expected;
  } cases[] = {
      {nullptr, "", nullptr, "en_US.UTF-8", kEn},
      {nullptr, "", nullptr, "ja_JP.UTF-8", kJa},
      {nullptr, "", "C", "en_US.UTF-8", kJa},        // LC_ALL before LANG
      {nullptr, "ja", nullptr, "en_US.UTF-8", kJa},  // the setting before the locale
      {nullptr, "en", nullptr, "ja_JP.UTF-8", kEn},
      {nullptr, "klingon", nullptr, "ja_JP.UTF-8", kJa},  // a bad setting counts as absent
      {"en", "ja", nullptr, "ja_JP.UTF-8", kEn},          // KOLVEN_LANG before everything
      {"ja", "en", nullptr, "en_US.UTF-8", kJa},
      {"xx", "en", nullptr, "ja_JP.UTF-8", kEn},  // a bad KOLVEN_LANG counts as absent
  };
  for (const auto& c : cases) {
    // Made anew for each row and destroyed at its end, so the LC_ALL of the third row cannot reach
    // the fourth.
    Environment env;
    if (c.kolvenLang) qputenv("KOLVEN_LANG", c.kolvenLang);
    if (c.lcAll) qputenv("LC_ALL", c.lcAll);
    if (c.lang) qputenv("LANG", c.lang);
    EXPECT_EQ(ChooseLanguage(QString::fromLatin1(c.setting)), c.expected)
        << (c.kolvenLang ? c.kolvenLang : "-") << " / " << c.setting << " / " << (c.lcAll ? c.lcAll : "-") << " / "
        << c.lang;
  }
}

TEST(LanguageSetting, IsReadFromTheOptionSection) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = QDir(dir.path()).filePath(QStringLiteral("KolvenUtl.INI"));
  // The file does not exist yet, and a missing setting must read as an empty string.
  EXPECT_EQ(LanguageSetting(path), QString());
  ASSERT_TRUE(IniFile(path.toStdString()).WriteString("Option", "Language", "en"));
  EXPECT_EQ(LanguageSetting(path), QStringLiteral("en"));
}

TEST(InstallLanguage, HandsTheChoiceToTheProgramsStartedLater) {
  Environment env;
  ASSERT_TRUE(InstallLanguage(*QCoreApplication::instance(), kEn));
  EXPECT_EQ(qgetenv("KOLVEN_LANG"), "en");
  // KOLVEN_LANG now holds "en" and wins over the "ja" setting, just as it would in a child process
  // that inherits this environment.
  EXPECT_EQ(ChooseLanguage(QStringLiteral("ja")), kEn);
  EXPECT_EQ(QCoreApplication::translate("Session", "応答がありません"), QStringLiteral("No response"));
  // The English translator has to go before Japanese is installed, or it could still answer the
  // lookup at the end. findChildren returns a list of its own, so deleting inside the loop does
  // not disturb it.
  for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  ASSERT_TRUE(InstallLanguage(*QCoreApplication::instance(), kJa));
  EXPECT_EQ(qgetenv("KOLVEN_LANG"), "ja");
  // With no translator that knows the text, translate returns the source text itself, which is
  // Japanese.
  EXPECT_EQ(QCoreApplication::translate("Session", "応答がありません"), QStringLiteral("応答がありません"));
}

}  // namespace
}  // namespace kolven::ui
