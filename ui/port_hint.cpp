#include "port_hint.h"

#include <QFileInfo>

#include "port_map.h"

namespace kolven::ui {
namespace {

QString DeviceOf(int port) {
  const QString entry = QString::fromStdString(PortDevicePath(static_cast<unsigned>(port)));
  if (entry.isEmpty()) return entry;
  const QString target = QFileInfo(entry).symLinkTarget();
  return target.isEmpty() ? entry : target;
}

}  // namespace

QString PortProblemHint(int port, ComFailure why, const QString& error, const QString& device) {
  const QString name = QStringLiteral("COM%1").arg(port);
  const QString detail = device.isEmpty() ? error : device + QStringLiteral(": ") + error;
  switch (why) {
    case ComFailure::None:
      return device.isEmpty() ? name : name + QStringLiteral(" (") + device + QStringLiteral(")");
    case ComFailure::InvalidArgument:
      return QStringLiteral("ポートが選ばれていません");
    case ComFailure::Missing:
      return name + QStringLiteral(" が見つかりません (") + detail +
             QStringLiteral(")。装置の接続を確かめ、ポートを選び直してください。");
    case ComFailure::Permission:
      return name + QStringLiteral(" を開く権限がありません (") + detail +
             QStringLiteral(")。ユーザーを dialout グループに加え (sudo adduser $USER dialout)、"
                            "ログインし直してください。");
    case ComFailure::Busy:
      return name + QStringLiteral(" は他のプログラムが使用中です (") + detail + QStringLiteral(")。");
    case ComFailure::Settings:
      return name + QStringLiteral(" の通信設定ができません (") + detail + QStringLiteral(")。");
    case ComFailure::Other:
      break;
  }
  return name + QStringLiteral(" を開けません (") + detail + QStringLiteral(")。");
}

QString PortStatusHint(int port, bool opened) {
  if (opened) return PortProblemHint(port, ComFailure::None, QString(), DeviceOf(port));
  if (port < 1) return PortProblemHint(port, ComFailure::InvalidArgument, QString(), QString());
  if (port > static_cast<int>(kComPortCount))
    return QStringLiteral("COM%1 は使えません (COM1..COM%2)").arg(port).arg(kComPortCount);
  return PortProblemHint(port, ComLastFailure(), QString::fromStdString(ComLastError()), DeviceOf(port));
}

}  // namespace kolven::ui
