#include "port_reader.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include "port_io.h"
#include "session.h"

namespace kolven::ui {

PortReader::PortReader(Session& session, PortIo& io, const QTimer& tick, QObject* parent)
    : QObject(parent), session_(session), io_(io), tick_(tick) {
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &PortReader::Follow);
  connect(&tick, &QTimer::timeout, this, &PortReader::Rearm);
  Follow();
}

PortReader::~PortReader() = default;

void PortReader::Follow() {
  const int fd = session_.ComOpened() ? io_.Descriptor(static_cast<unsigned>(session_.ComNo())) : -1;
  if (fd == fd_ && (notifier_ != nullptr) == (fd >= 0)) return;
  notifier_.reset();
  fd_ = fd;
  if (fd < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &PortReader::Read);
}

bool PortReader::armed() const { return notifier_ && notifier_->isEnabled(); }

void PortReader::Rearm() {
  Follow();
  if (notifier_ && !notifier_->isEnabled()) notifier_->setEnabled(true);
}

void PortReader::Read() {
  Follow();  // the port may have been reopened since the loop last waited
  if (!notifier_) return;
  if (tick_.isActive() && session_.ReceiveArrived() > 0) {
    emit received();
    return;
  }
  // Readable without a byte: a hung-up device (its descriptor stays readable
  // for good) or bytes the tick took first; or the tick has stopped. Rest
  // until the next tick rather than wake the loop over and over.
  if (notifier_) notifier_->setEnabled(false);
}

}  // namespace kolven::ui
