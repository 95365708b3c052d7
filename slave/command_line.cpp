/*
 * Reads the slave number from the single digit after the prefix and falls back to 1 for unusable
 * text.
 */
#include "command_line.h"

#include "kolven_contract.h"

namespace kolven {
namespace {

bool IsBlankOrControl(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

}  // namespace

int SlaveNumberFromArgument(const QString& argument) {
  qsizetype first = 0;
  qsizetype last = argument.size();
  while (first < last && IsBlankOrControl(argument.at(first))) ++first;
  while (last > first && IsBlankOrControl(argument.at(last - 1))) --last;
  // The length test comes first and keeps both at() calls within the text.
  if (last - first < 2 || argument.at(first) != QLatin1Char(kSlaveArgumentPrefix)) return 1;
  const QChar digit = argument.at(first + 1);
  if (digit < u'0' || digit > u'9') return 1;  // ASCII digits only
  return digit.unicode() - u'0';
}

// Element 0 is the program name.
QString FirstArgument(const QStringList& arguments) { return arguments.size() > 1 ? arguments.at(1) : QString(); }

}  // namespace kolven
