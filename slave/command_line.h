// The command line of the slave monitor: "-" followed by the slave number.
#pragma once

#include <QString>
#include <QStringList>

namespace kolven {

// The slave number named by KolvenSlv's first argument. Blanks and control
// characters around the argument are ignored. "-" followed by a digit d gives
// d (0..9), whatever follows the digit ("-12" gives 1, "-3x" gives 3); an
// empty argument, "-" alone, "-" followed by a non-digit and any text not
// beginning with "-" give 1. Never fails.
int SlaveNumberFromArgument(const QString& argument);

// The first argument after the program name in `arguments` (as
// QCoreApplication::arguments() lists them), or an empty text when there is none.
QString FirstArgument(const QStringList& arguments);

}  // namespace kolven
