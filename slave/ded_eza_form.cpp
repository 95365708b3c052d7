#include "ded_eza_form.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include "artwork.h"
#include "blocking_wait.h"
#include "com_ports_qt.h"
#include "command_line.h"
#include "error_box.h"
#include "fonts.h"
#include "glyph_button.h"
#include "ini_file.h"
#include "launcher.h"
#include "language.h"
#include "lcd_view.h"
#include "modal_tick.h"
#include "panel_frame.h"
#include "port_hint.h"
#include "port_reader.h"
#include "placement.h"
#include "rcv_led.h"
#include "wheel_guard.h"
#include "window_directory.h"
#include "window_drag.h"

namespace kolven {
namespace {

const QColor kFormColour(20, 20, 20);  // TColor 1315860
const QColor kFontColour(Qt::white);
const QColor kNgColour(Qt::red);
constexpr int kTickMs = 50;
constexpr int kEarWidth = 30;        // OpePanel starts here ...
constexpr int kRightMargin = 32;     // ... and ends this far before the right edge
constexpr int kOpePanelTop = 2;
constexpr int kOpePanelHeight = 71;

void SetTextColour(QWidget& widget, const QColor& colour) {
  QPalette pal = widget.palette();
  pal.setColor(QPalette::WindowText, colour);
  widget.setPalette(pal);
}

QLabel* NewLabel(const QString& name, const QString& text, QWidget* parent, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  return label;
}

}  // namespace

TDedEzaForm::TDedEzaForm(const QString& argument, SettingsPathFunction settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), session_(kSlaveVariant, *this, io_) {
  setObjectName(QStringLiteral("DedEzaForm"));
  setWindowTitle(QStringLiteral("KOLVEN Slave Monitor"));  // replaced by FormCreate
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(kClientWidth, kClientHeight);
  move(115, 410);  // designed position; the stored placement replaces it
  setFont(ui::PGothicFont(13));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  pal.setColor(QPalette::WindowText, kFontColour);
  setPalette(pal);

  BuildComponents();
  BuildActions();
  publisher_ = new WindowPublisher(this, QString::fromLatin1(kWindowClass));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTickMs);
  connect(Timer1, &QTimer::timeout, this, &TDedEzaForm::Timer1Timer);
  new ui::PortReader(session_, *Timer1, this);  // lines are shown as they arrive

  FormCreate(argument, settingsPath);

  // The idle update of the actions: whenever the event loop is about to wait.
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TDedEzaForm::UpdateActions);
  Timer1->start();  // enabled from the start
}

TDedEzaForm::~TDedEzaForm() {
  FormDestroy();
  LcdPanel->setModel(nullptr);
}

void TDedEzaForm::BuildComponents() {
  OpePanel = new QWidget(this);
  OpePanel->setObjectName(QStringLiteral("OpePanel"));
  OpePanel->setGeometry(kEarWidth, kOpePanelTop, kClientWidth - kEarWidth - kRightMargin, kOpePanelHeight);
  // Presses on the panel and on the labels in it stay there: only the ears
  // and the strips above and below the panel move the window.
  OpePanel->setAttribute(Qt::WA_NoMousePropagation);

  LcdPanel = new ui::LcdView(OpePanel);
  LcdPanel->setObjectName(QStringLiteral("LcdPanel"));
  LcdPanel->move(15, 12);

  Label3 = NewLabel(QStringLiteral("Label3"), QStringLiteral("DMX"), OpePanel, QRect(322, 14, 21, 13));
  Label3->setFont(ui::GothicFont(13));
  Label3->adjustSize();

  RcvLED = new ui::RcvLed(OpePanel);
  RcvLED->setObjectName(QStringLiteral("RcvLED"));
  RcvLED->move(327, 31);

  // Seven ideographic spaces keep the caption's room free for SlaveLabel.
  SlvGroupBox = new ui::EtchedGroupBox(QString(7, QChar(0x3000)), OpePanel);
  SlvGroupBox->setObjectName(QStringLiteral("SlvGroupBox"));
  SlvGroupBox->setGeometry(358, 6, 240, 57);

  // Opaque, laid over the group box's blank caption.
  SlaveLabel = NewLabel(QStringLiteral("SlaveLabel"), tr("スレーブ %1").arg(1), OpePanel, QRect(370, 6, 57, 13));
  SlaveLabel->setAutoFillBackground(true);
  QPalette slavePal = SlaveLabel->palette();
  slavePal.setColor(QPalette::Window, kFormColour);
  SlaveLabel->setPalette(slavePal);

  Label1 = NewLabel(QStringLiteral("Label1"), QStringLiteral("COM"), SlvGroupBox, QRect(11, 27, 28, 13));
  Label1->adjustSize();  // sized to its caption, as the designed label is

  PortComboBox = new QComboBox(SlvGroupBox);
  PortComboBox->setObjectName(QStringLiteral("PortComboBox"));
  PortComboBox->setGeometry(48, 23, 50, 21);
  PortComboBox->setEditable(false);
  QPalette comboPal = PortComboBox->palette();  // takes its parent's colour
  for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
    comboPal.setColor(role, kFormColour);
  for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    comboPal.setColor(role, kFontColour);
  PortComboBox->setPalette(comboPal);
  connect(PortComboBox, &QComboBox::activated, this, [this](int) { PortComboBoxChange(); });
  ui::IgnoreWheelWithoutFocus({PortComboBox});

  ComSttLabel = NewLabel(QStringLiteral("ComSttLabel"), QStringLiteral("--"), SlvGroupBox, QRect(104, 27, 30, 15));

  BitBtn8 = ui::NewConnectButton(SlvGroupBox);
  BitBtn8->setObjectName(QStringLiteral("BitBtn8"));
  BitBtn8->setGeometry(140, 22, 44, 24);
  BitBtn9 = ui::NewDisconnectButton(SlvGroupBox);
  BitBtn9->setObjectName(QStringLiteral("BitBtn9"));
  BitBtn9->setGeometry(185, 22, 44, 24);

  LcdPanel->setModel(&session_.lcd);
}

void TDedEzaForm::BuildActions() {
  ConnectAction = new QAction(tr("接続"), this);
  ConnectAction->setObjectName(QStringLiteral("ConnectAction"));
  connect(ConnectAction, &QAction::triggered, this, &TDedEzaForm::ConnectActionExecute);
  BitBtn8->setDefaultAction(ConnectAction);

  DisConAction = new QAction(tr("切断"), this);
  DisConAction->setObjectName(QStringLiteral("DisConAction"));
  connect(DisConAction, &QAction::triggered, this, &TDedEzaForm::DisConActionExecute);
  BitBtn9->setDefaultAction(DisConAction);
}

// ----------------------------------------------------------- life cycle

void TDedEzaForm::FormCreate(const QString& argument, const SettingsPathFunction& settingsPath) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kFormColour);
  setPalette(pal);

  // The slave number is needed only here: caption, title and settings file.
  const int n = SlaveNumberFromArgument(argument);
  setWindowTitle(SlaveCaption(n));
  SlaveLabel->setText(tr("スレーブ %1").arg(n));
  SlaveLabel->adjustSize();  // sized to its caption, as the designed label is
  IniFile_ = std::make_unique<IniFile>(settingsPath(QString::fromLatin1(kSlaveProgram) + QString::number(n)).toStdString());

  session_.lcd.LcdPos = 0;
  session_.lcd.CsrBlink = false;
  session_.RcvBuf.clear();
  session_.RcvTmr = -1;

  QApplication::setOverrideCursor(Qt::WaitCursor);
  QStringList ports;
  EnumComPorts(&ports, false);
  PortComboBox->addItems(ports);
  PortComboBox->setCurrentIndex(-1);
  session_.ComOpened = false;
  const int stored = IniFile_->ReadInteger("Option", "SerPort", 0);
  session_.OpenStoredPort(stored);  // ComNo keeps the stored number either way
  if (session_.ComOpened) SelectComPort(*PortComboBox, session_.ComNo);
  WatchComPortList(*PortComboBox);
  QApplication::restoreOverrideCursor();
}

void TDedEzaForm::FormShow() {
  LoadFormPlacement(*this, *IniFile_, 0, 0);
  const bool published = publisher_->Publish();
  // Signals a launcher waiting for this program once the event loop runs.
  QTimer::singleShot(0, this, [this, published] {
    NotifyIdleForInput();
    // Unlisted, no master can find, stack or close this window: say so
    // rather than run unreachable.
    if (!published && !closed_) ShowErrorBox(tr("マスターからこのウィンドウが見えません。\n%1").arg(publisher_->ErrorString()), QString(), this);
  });
}

void TDedEzaForm::FormClose() {
  Timer1->stop();
  DisConActionUpdate();
  if (DisConAction->isEnabled()) DisConAction->trigger();
  bool saved = IniFile_->WriteInteger("Option", "SerPort", session_.ComNo);
  saved = SaveFormPlacement(*this, *IniFile_) && saved;
  if (!saved) ReportSettingsNotSaved(*IniFile_);
  // The port is not closed here: the process ending releases it.
}

void TDedEzaForm::FormDestroy() { IniFile_.reset(); }

void TDedEzaForm::showEvent(QShowEvent* event) {
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
  QWidget::showEvent(event);
}

void TDedEzaForm::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    // Out of the window directory at once: no master finds, moves or closes
    // a window that is going away.
    publisher_->Withdraw();
    FormClose();
    CloseErrorBoxes(*this);  // a box open now does not keep the process alive
  }
  QWidget::closeEvent(event);
}

void TDedEzaForm::resizeEvent(QResizeEvent* event) {
  // OpePanel is anchored left, top and right.
  OpePanel->resize(std::max(0, width() - kEarWidth - kRightMargin), kOpePanelHeight);
  QWidget::resizeEvent(event);
}

// ------------------------------------------------------------- the session

void TDedEzaForm::Timer1Timer() {
  session_.Timer1Timer();
  RefreshTickViews();
}

void TDedEzaForm::RefreshTickViews() {
  RcvLED->setColour(session_.rcvLed);
  const int state = session_.ComOpened ? 1 : 0;
  if (state == portShown_ && session_.ComNo == hintPort_) return;
  portShown_ = state;
  hintPort_ = session_.ComNo;
  ComSttLabel->setText(state ? QStringLiteral("OK") : QStringLiteral("NG"));
  SetTextColour(*ComSttLabel, state ? kFontColour : kNgColour);
  ComSttLabel->setToolTip(ui::PortStatusHint(session_.ComNo, session_.ComOpened));
}

void TDedEzaForm::PortComboBoxChange() {
  bool ok = false;
  const int port = PortComboBox->currentText().trimmed().toInt(&ok);
  session_.PortComboBoxChange(ok ? port : 0);
}

void TDedEzaForm::ConnectActionExecute() {
  {
    const ui::BusyCursor busy;
    session_.ConnectActionExecute();
  }
  UpdateActions();
}

void TDedEzaForm::DisConActionExecute() { session_.DisConActionExecute(); }

void TDedEzaForm::ConnectActionUpdate() { ConnectAction->setEnabled(session_.ConnectActionEnabled()); }

void TDedEzaForm::DisConActionUpdate() {
  DisConAction->setEnabled(session_.DisConActionEnabled());
  session_.DisConActionUpdate();  // lit while the action is enabled
}

void TDedEzaForm::UpdateActions() {
  ConnectActionUpdate();
  DisConActionUpdate();
}

void TDedEzaForm::AppendProgramLine(std::string_view, bool) {}  // the slave lists nothing

void TDedEzaForm::RepaintLcd() { LcdPanel->repaint(); }

void TDedEzaForm::Beep() { QApplication::beep(); }

void TDedEzaForm::ShowError(const std::string& text) {
  ui::ShowErrorBoxTicking(ui::SessionText(text), *Timer1, [this] { Timer1Timer(); }, this);
}

void TDedEzaForm::Sleep(int ms) { QThread::msleep(static_cast<unsigned long>(std::max(0, ms))); }

SessionHost::WaitClock::time_point TDedEzaForm::Now() { return WaitClock::now(); }

void TDedEzaForm::AwaitInput(unsigned port, std::chrono::milliseconds limit) { ui::AwaitPortInput(port, limit); }

// -------------------------------------------------------------- painting

void TDedEzaForm::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.fillRect(event->rect(), kFormColour);
  // The frame lies on the ears and the strips above and below OpePanel. The
  // indicator flickers 20 times a second over the middle of the form: those
  // repaints skip the frame's drawing altogether.
  const QRegion frame = QRegion(rect()).subtracted(QRect(kEarWidth, kOpePanelTop, width() - kEarWidth - kRightMargin,
                                                         height() - 2 * kOpePanelTop));
  if (event->region().intersects(frame)) ui::PaintPanelFrame(painter, size());
}

// ------------------------------------------------- moving by the ears

void TDedEzaForm::mousePressEvent(QMouseEvent* event) {
  if (!drag_.Press(*this, *event)) QWidget::mousePressEvent(event);
}

void TDedEzaForm::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_.Move(*this, *event)) QWidget::mouseMoveEvent(event);
}

void TDedEzaForm::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_.Release(*event)) QWidget::mouseReleaseEvent(event);
}

}  // namespace kolven
