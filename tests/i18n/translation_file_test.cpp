// The committed English translation: every text translated and finished,
// with the same placeholders and an accelerator wherever the source has one.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads a Qt Linguist translation file into a flat list of messages and holds each translation
// against its source text. ReadTs makes a single pass over the XML; Placeholders and
// HasAccelerator then reduce both texts to what must agree between them.
struct Message {
  // The type is the attribute of the translation element: empty when finished, "unfinished" for
  // example when not.
  QString context, source, translation, type;
};

// Relies on the order of elements in the file: the context's name before its messages, and source
// before translation. A file that cannot be opened gives an empty list.
std::vector<Message> ReadTs(const QString& path) {
  std::vector<Message> messages;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return messages;
  QXmlStreamReader xml(&file);
  QString context;
  Message current;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    const auto name = xml.name();
    if (name == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (name == QLatin1String("message")) {
      current = Message{context, {}, {}, {}};
    } else if (name == QLatin1String("source")) {
      current.source = xml.readElementText();
    } else if (name == QLatin1String("translation")) {
      // Must come before readElementText, which moves the reader on to the end tag, where the
      // attributes are gone.
      current.type = xml.attributes().value(QLatin1String("type")).toString();
      current.translation = xml.readElementText();
      messages.push_back(current);
    }
  }
  // An error also ends the loop above, so a truncated file shows up only here.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return messages;
}

// A set ignores order and repetition, so a translation may turn "%1 %2" into "%2 %1".
QSet<QString> Placeholders(const QString& text) {
  QSet<QString> found;
  static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
  for (const auto& match : placeholder.globalMatch(text)) found.insert(match.captured());
  return found;
}

// The accelerator letter marker: "&" not doubled.
bool HasAccelerator(const QString& text) {
  QString single = text;
  single.replace(QStringLiteral("&&"), QString());
  return single.contains(QLatin1Char('&'));
}

TEST(TranslationFile, EveryTextHasAFinishedEnglishTranslation) {
  const std::vector<Message> messages = ReadTs(QStringLiteral(KOLVEN_TS_FILE));
  // Without this stop an unreadable file would pass, as the loop would have nothing to check.
  ASSERT_FALSE(messages.empty()) << KOLVEN_TS_FILE;
  for (const Message& m : messages) {
    SCOPED_TRACE((m.context + QStringLiteral(": ") + m.source).toStdString());
    EXPECT_TRUE(m.type.isEmpty()) << "marked " << m.type.toStdString();
    EXPECT_FALSE(m.translation.trimmed().isEmpty());
    EXPECT_EQ(Placeholders(m.translation), Placeholders(m.source));
    // Only the presence of a marker is compared; the letter may differ.
    EXPECT_EQ(HasAccelerator(m.translation), HasAccelerator(m.source));
  }
}

}  // namespace
