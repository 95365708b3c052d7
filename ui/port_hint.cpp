/*
 * Words the hint for a port's state. PortStatusHint first settles the open port and the numbers
 * out of range, and only for a closed port within range asks `io` for its last failure;
 * PortProblemHint then picks the sentence by the kind of failure and puts device and system
 * message in as the detail.
 */
#include "port_hint.h"

#include <QCoreApplication>

#include "port_map.h"

namespace kolven::ui {
namespace {

// What the port's entry points at: a device, or a serial server's address.
QString DeviceOf(PortIo& io, int port) {
  const std::string entry = io.DevicePath(static_cast<unsigned>(port));
  // An empty entry is passed on as an empty device, which makes PortProblemHint leave the device
  // out.
  return QString::fromStdString(entry.empty() ? entry : EntryTarget(entry));
}

}  // namespace

QString PortProblemHint(int port, ComFailure why, const QString& error, const QString& device) {
  const QString name = QStringLiteral("COM%1").arg(port);
  const QString detail = device.isEmpty() ? error : device + QStringLiteral(": ") + error;
  switch (why) {
    case ComFailure::None: return device.isEmpty() ? name : name + QStringLiteral(" (") + device + QStringLiteral(")");
    case ComFailure::InvalidArgument: return QCoreApplication::translate("PortHint", "ポートが選ばれていません");
    // arg(name, detail) fills both places in one pass, so a "%1" inside the system's message would
    // stay as it is.
    case ComFailure::Missing:
      return QCoreApplication::translate("PortHint",
                                         "%1 が見つかりません (%2)。装置の接続を確かめ、ポートを選び直してください。")
          .arg(name, detail);
    case ComFailure::Permission:
      return QCoreApplication::translate(
                 "PortHint",
                 "%1 を開く権限がありません (%2)。ユーザーを dialout グループに加え (sudo adduser $USER dialout)、"
                 "ログインし直してください。")
          .arg(name, detail);
    case ComFailure::Busy:
      return QCoreApplication::translate("PortHint", "%1 は他のプログラムが使用中です (%2)。").arg(name, detail);
    case ComFailure::Settings:
      return QCoreApplication::translate("PortHint", "%1 の通信設定ができません (%2)。").arg(name, detail);
    // Leaves the switch for the general sentence below, which also serves a value outside the
    // enum.
    case ComFailure::Other: break;
  }
  return QCoreApplication::translate("PortHint", "%1 を開けません (%2)。").arg(name, detail);
}

QString PortStatusHint(PortIo& io, int port, bool opened) {
  if (opened) return PortProblemHint(port, ComFailure::None, QString(), DeviceOf(io, port));
  if (port < 1) return PortProblemHint(port, ComFailure::InvalidArgument, QString(), QString());
  // The highest number, kComPortCount itself, still passes; anything above is answered without
  // asking `io`.
  if (port > static_cast<int>(kComPortCount))
    return QCoreApplication::translate("PortHint", "COM%1 は使えません (COM1..COM%2)").arg(port).arg(kComPortCount);
  return PortProblemHint(port, io.LastFailure(), QString::fromStdString(io.LastError()), DeviceOf(io, port));
}

}  // namespace kolven::ui
