/*
 * Joins each shared prefix and n in unpadded decimal: 12 gives "KOLVEN Slave12" and "-12".
 */
#include "kolven_contract.h"

#include <QString>

namespace kolven {

QString SlaveCaption(int n) { return QString::fromLatin1(kSlaveCaptionPrefix) + QString::number(n); }

QString SlaveArgument(int n) { return QChar::fromLatin1(kSlaveArgumentPrefix) + QString::number(n); }

}  // namespace kolven
