#include "kolven_form.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <functional>

#include "about_box.h"
#include "error_box.h"
#include "artwork.h"
#include "blocking_wait.h"
#include "com_ports_qt.h"
#include "error_box.h"
#include "fonts.h"
#include "glyph_button.h"
#include "info_form.h"
#include "kolven_contract.h"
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
#include "slave_monitors.h"
#include "wheel_guard.h"
#include "window_drag.h"
#include "version.h"

namespace kolven {
namespace {

constexpr int kTickMs = 50;
const QColor kFormColour(20, 20, 20);  // TColor 1315860
const QColor kTeal(0x00, 0x80, 0x80);
const QColor kRed(0xFF, 0x00, 0x00);
constexpr char kOption[] = "Option";

struct KeyPlace {
  const char* name;  // the button
  int left;
  int width;
  int tag;           // the key number sent
  const char* cap;   // key-cap colour
};
// The seven keys, left to right.
constexpr std::array<KeyPlace, TKolvenForm::kKeyCount> kKeys{{
    {"BitBtn1", 357, 39, 4, "#2f62d0"},  // MENU, blue
    {"BitBtn2", 397, 39, 5, "#e8e8e4"},  // left, white
    {"BitBtn3", 437, 39, 6, "#e8e8e4"},  // right, white
    {"BitBtn4", 477, 59, 7, "#9a9c9e"},  // ENTER, grey
    {"BitBtn5", 565, 39, 3, "#d42a22"},  // REC, red
    {"BitBtn6", 616, 39, 2, "#e8e8e4"},  // stop, white
    {"BitBtn7", 656, 39, 1, "#f2c81c"},  // play, yellow
}};

// Shortcut of key tag 1..7.
QList<QKeySequence> KeyShortcuts(int tag) {
  switch (tag) {
    case 1: return {QKeySequence(Qt::Key_F11)};
    case 2: return {QKeySequence(Qt::Key_F10)};
    case 3: return {QKeySequence(Qt::Key_F9)};
    case 4: return {QKeySequence(Qt::Key_F5)};
    case 5: return {QKeySequence(Qt::Key_Left)};
    case 6: return {QKeySequence(Qt::Key_Right)};
    default: return {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)};
  }
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QFont& font,
                 QPoint place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->adjustSize();
  label->move(place);
  return label;
}

// Disabled buttons swallow right clicks (Qt keeps clicks from falling through
// them); this hands those on to the window, so that its popup menu opens over
// the keys while they are off too.
class DisabledButtonMenuRelay : public QObject {
 public:
  explicit DisabledButtonMenuRelay(QWidget& form) : QObject(&form), form_(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::ContextMenu || widget == nullptr || widget->isEnabled()) return false;
    const auto* menu = static_cast<QContextMenuEvent*>(event);
    QContextMenuEvent relayed(menu->reason(), form_.mapFromGlobal(menu->globalPos()), menu->globalPos(),
                              menu->modifiers());
    QCoreApplication::sendEvent(&form_, &relayed);
    return true;
  }

 private:
  QWidget& form_;
};

void SetTextColour(QWidget& widget, const QColor& colour) {
  QPalette pal = widget.palette();
  pal.setColor(QPalette::WindowText, colour);  // all colour groups alike
  widget.setPalette(pal);
}

}  // namespace

// Runs `exposed` once, when `window` is first exposed, then goes away.
class ExposeWatcher : public QObject {
 public:
  ExposeWatcher(QWindow& window, std::function<void()> exposed) : window_(window), exposed_(std::move(exposed)) {
    window.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Expose && window_.isExposed() && exposed_) {
      auto exposed = std::move(exposed_);
      exposed_ = nullptr;
      deleteLater();
      exposed();
    }
    return false;
  }

 private:
  QWindow& window_;
  std::function<void()> exposed_;
};

TKolvenForm::TKolvenForm(const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      session_(kMasterVariant, *this, io_),
      slaves_(std::make_unique<SlaveMonitors>(
          QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(kSlaveProgram),
          [this] { return OuterBounds(*this); }, [this] { return SlvComboBox->currentIndex(); })) {
  setObjectName(QStringLiteral("KolvenForm"));
  setWindowTitle(QStringLiteral("KOLVEN Utility"));
  setFixedSize(kClientWidth, kClientHeight);
  BuildComponents();
  BuildActions();
  FormCreate(settingsPath);
  // The program-list window and the about box, created hidden after the form.
  InfoForm = new TInfoForm(*IniFile_, *this, this);
  AboutBox = new TAboutBox(this);
  BuildPopupMenu();

  // Action update at idle: whenever the event loop is about to wait.
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TKolvenForm::UpdateActions);
}

TKolvenForm::~TKolvenForm() {
  FormDestroy();
}

// ------------------------------------------------------------- components

void TKolvenForm::BuildComponents() {
  // Form font: white "ＭＳ Ｐゴシック", 13 pixels; dark grey round the black panel.
  QPalette pal = palette();
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
    pal.setColor(role, kFormColour);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(role, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(ui::PGothicFont(13));

  OpePanel = new QWidget(this);
  OpePanel->setObjectName(QStringLiteral("OpePanel"));
  OpePanel->setGeometry(30, 2, 710, 97);
  QPalette black = OpePanel->palette();
  black.setColor(QPalette::Window, Qt::black);
  OpePanel->setPalette(black);
  OpePanel->setAutoFillBackground(true);

  NewLabel(OpePanel, "Label6", QStringLiteral("VARNELOT"), ui::PGothicFont(15, true), {14, 7})
      ->resize(147, 15);

  LcdPanel = new ui::LcdView(OpePanel);
  LcdPanel->setObjectName(QStringLiteral("LcdPanel"));
  LcdPanel->move(15, 27);
  LcdPanel->setModel(&session_.lcd);

  const QFont gothic13 = ui::GothicFont(13);
  NewLabel(OpePanel, "Label3", QStringLiteral("DMX"), gothic13, {320, 29});
  RcvLED = new ui::RcvLed(OpePanel);
  RcvLED->setObjectName(QStringLiteral("RcvLED"));
  RcvLED->move(325, 46);

  NewLabel(OpePanel, "Label2", QStringLiteral("MENU   ←    →   ENTER       REC     ■"), gothic13, {363, 8})
      ->resize(280, 13);
  auto* play = new ui::PlayGlyph(OpePanel);
  play->setObjectName(QStringLiteral("Image2"));
  play->setGeometry(669, 7, 13, 15);

  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto* key = new ui::KeyCapButton(QColor(QString::fromLatin1(kKeys[i].cap)), OpePanel);
    key->setObjectName(QString::fromLatin1(kKeys[i].name));
    key->setGeometry(kKeys[i].left, 27, kKeys[i].width, 49);
    key->setFocusPolicy(Qt::NoFocus);  // the keys answer their shortcuts, not the focus
    KeyButtons[i] = key;
  }
  SetTextColour(*NewLabel(OpePanel, "Label4", QStringLiteral("F5"), gothic13, {370, 80}), kTeal);
  QLabel* fkeys = NewLabel(OpePanel, "Label5", QStringLiteral("F9    F10   F11"), gothic13, {580, 80});
  fkeys->resize(105, 13);
  SetTextColour(*fkeys, kTeal);

  auto* logo = new ui::LogoView(this);
  logo->setObjectName(QStringLiteral("Image1"));
  logo->setGeometry(541, 108, 200, 25);

  // Port controls. The group box has a blank caption; an opaque label lies over it.
  auto* remote = new ui::EtchedGroupBox(QString(5, QChar(0x3000)) + QLatin1Char(' '), this);
  remote->setObjectName(QStringLiteral("RemoteGroupBox"));
  remote->setGeometry(45, 110, 240, 57);
  NewLabel(remote, "Label1", QStringLiteral("COM"), font(), {11, 27});
  PortComboBox = new QComboBox(remote);
  PortComboBox->setObjectName(QStringLiteral("PortComboBox"));
  PortComboBox->setGeometry(48, 23, 50, 21);
  ComSttLabel = NewLabel(remote, "ComSttLabel", QStringLiteral("--"), font(), {104, 27});
  ComSttLabel->resize(30, 15);
  BitBtn8 = ui::NewConnectButton(remote);
  BitBtn8->setObjectName(QStringLiteral("BitBtn8"));
  BitBtn8->setGeometry(140, 22, 44, 24);
  BitBtn9 = ui::NewDisconnectButton(remote);
  BitBtn9->setObjectName(QStringLiteral("BitBtn9"));
  BitBtn9->setGeometry(185, 22, 44, 24);
  QLabel* remoteTitle = NewLabel(this, "Label7", tr("リモート"), font(), {57, 110});
  remoteTitle->setAutoFillBackground(true);

  auto* slaves = new ui::EtchedGroupBox(QString(6, QChar(0x3000)), this);
  slaves->setObjectName(QStringLiteral("SlaveGroupBox"));
  slaves->setGeometry(300, 110, 78, 57);
  SlvComboBox = new QComboBox(slaves);
  SlvComboBox->setObjectName(QStringLiteral("SlvComboBox"));
  SlvComboBox->setGeometry(10, 23, 58, 21);
  QLabel* slaveTitle = NewLabel(this, "Label8", tr("スレーブ"), font(), {312, 110});
  slaveTitle->setAutoFillBackground(true);

  ExitButton = new ui::ExitGlyphButton(this);
  ExitButton->setObjectName(QStringLiteral("ExitButton"));
  ExitButton->setGeometry(672, 146, 59, 24);
  ExitButton->setToolTip(tr("終了"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTickMs);

  connect(Timer1, &QTimer::timeout, this, &TKolvenForm::Timer1Timer);
  new ui::PortReader(session_, *Timer1, this);  // lines are shown as they arrive
  connect(PortComboBox, &QComboBox::activated, this, &TKolvenForm::PortComboBoxChange);
  connect(SlvComboBox, &QComboBox::activated, this, &TKolvenForm::SlvComboBoxChange);
  ui::IgnoreWheelWithoutFocus({PortComboBox, SlvComboBox});
  connect(ExitButton, &QAbstractButton::clicked, this, &TKolvenForm::ExitButtonClick);
}

void TKolvenForm::BuildActions() {
  ConnectAction = new QAction(this);
  ConnectAction->setObjectName(QStringLiteral("ConnectAction"));
  connect(ConnectAction, &QAction::triggered, this, [this] {
    const ui::BusyCursor busy;
    session_.ConnectActionExecute();
  });
  BitBtn8->setDefaultAction(ConnectAction);

  DisConAction = new QAction(this);
  DisConAction->setObjectName(QStringLiteral("DisConAction"));
  connect(DisConAction, &QAction::triggered, this, [this] { session_.DisConActionExecute(); });
  BitBtn9->setDefaultAction(DisConAction);

  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const int tag = kKeys[i].tag;
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("K%1_Action").arg(tag));
    action->setData(tag);
    action->setShortcuts(KeyShortcuts(tag));
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, tag] { K_ActionExecute(tag); });
    // On the form as well as on the key: the shortcut must work while the key
    // panel is disabled.
    addAction(action);
    KeyButtons[i]->setDefaultAction(action);
    K_Action[static_cast<std::size_t>(tag - 1)] = action;
  }

  ProgListAcion = new QAction(tr("プログラム一覧(&L)"), this);
  ProgListAcion->setObjectName(QStringLiteral("ProgListAcion"));
  connect(ProgListAcion, &QAction::triggered, this, &TKolvenForm::ProgListAcionExecute);
}

void TKolvenForm::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // The item takes caption and enabled state from its action and runs it.
  ProgListItem = PopupMenu1->addAction(ProgListAcion->text());
  ProgListItem->setObjectName(QStringLiteral("ProgListItem"));
  const auto follow = [this] {
    ProgListItem->setText(ProgListAcion->text());
    ProgListItem->setEnabled(ProgListAcion->isEnabled());
  };
  follow();
  connect(ProgListAcion, &QAction::changed, ProgListItem, follow);
  connect(ProgListItem, &QAction::triggered, ProgListAcion, &QAction::trigger);

  ZymWebItem = PopupMenu1->addAction(tr("Zym Webサイト(&W)"));
  ZymWebItem->setObjectName(QStringLiteral("ZymWebItem"));
  connect(ZymWebItem, &QAction::triggered, this, &TKolvenForm::ZymWebItemClick);
  Sep_p_1 = PopupMenu1->addSeparator();
  Sep_p_1->setObjectName(QStringLiteral("Sep_p_1"));
  AboutItem = PopupMenu1->addAction(tr("バージョン情報(&A)"));
  AboutItem->setObjectName(QStringLiteral("AboutItem"));
  connect(AboutItem, &QAction::triggered, this, &TKolvenForm::AboutItemClick);

  auto* relay = new DisabledButtonMenuRelay(*this);
  for (auto* button : findChildren<QAbstractButton*>()) button->installEventFilter(relay);
}

// -------------------------------------------------------------- life cycle

void TKolvenForm::FormCreate(const QString& settingsPath) {
  IniFile_ = std::make_unique<IniFile>(settingsPath.toStdString());

  SlvComboBox->addItem(tr("無し"));
  for (int n = 1; n <= kMaxSlaves; ++n) SlvComboBox->addItem(QString::number(n));
  SlvComboBox->setCurrentIndex(-1);

  QApplication::setOverrideCursor(Qt::WaitCursor);
  QStringList ports;
  EnumComPorts(&ports, false);
  PortComboBox->addItems(ports);
  PortComboBox->setCurrentIndex(-1);
  const int stored = IniFile_->ReadInteger(kOption, "SerPort", 0);
  if (session_.OpenStoredPort(stored)) SelectComPort(*PortComboBox, session_.ComNo);
  WatchComPortList(*PortComboBox);
  QApplication::restoreOverrideCursor();

  Timer1->start();
  FormCreated = true;
}

void TKolvenForm::FormShow() {
  LoadFormPlacement(*this, *IniFile_, 0, 0);
  const int slaves = IniFile_->ReadInteger(kOption, "RmtSlaves", 0);
  // Out of range: no selection, which every slave operation takes as none.
  SlvComboBox->setCurrentIndex(slaves >= 0 && slaves <= kMaxSlaves ? slaves : -1);
  UpdateActions();  // shown with its actions in their state, not as designed
  PostWhenOnScreen();
}

void TKolvenForm::PostWhenOnScreen() {
  // The slave start blocks the event loop; a repaint before the window is on
  // screen draws nothing, and the window would stay blank meanwhile. So the
  // message goes out once the window system shows the window (exposed).
  QWindow* window = windowHandle();
  if (window == nullptr || window->isExposed()) {
    QMetaObject::invokeMethod(this, &TKolvenForm::ShownMessage, Qt::QueuedConnection);
    return;
  }
  auto* watcher = new ExposeWatcher(*window, [this] {
    QMetaObject::invokeMethod(this, &TKolvenForm::ShownMessage, Qt::QueuedConnection);
  });
  watcher->setParent(this);
}

void TKolvenForm::ShownMessage() {
  if (closed_) return;
  NotifyIdleForInput();
  UpdateActions();
  repaint();
  // Hands the drawing to the window system before the event loop blocks.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  SlvComboBoxChange();
}

void TKolvenForm::FormClose() {
  Timer1->stop();
  // Disconnect as a user command would: the update rule first, then only if enabled.
  DisConActionUpdate();
  if (DisConAction->isEnabled()) DisConAction->trigger();
  InfoForm->close();  // stores its bounds, whether or not it was shown
  bool saved = IniFile_->WriteInteger(kOption, "RmtSlaves", SlvComboBox->currentIndex());
  saved = IniFile_->WriteInteger(kOption, "SerPort", session_.ComNo) && saved;
  saved = SaveFormPlacement(*this, *IniFile_) && saved;
  CloseSlaveMonitors();
  if (!saved) ReportSettingsNotSaved(*IniFile_);
  // The port stays open; the process ending releases it.
}

void TKolvenForm::FormDestroy() {
  LcdPanel->setModel(nullptr);  // the model dies with the session, before the view
  IniFile_.reset();
}

void TKolvenForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous() || shown_) return;  // restored from the task bar: not a new show
  shown_ = true;
  FormShow();
}

void TKolvenForm::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    FormClose();
    CloseErrorBoxes(*this);  // a box open now does not keep the program alive
  }
  event->accept();
}

void TKolvenForm::ExitButtonClick() { close(); }

// ----------------------------------------------------------------- the tick

void TKolvenForm::Timer1Timer() {
  session_.Timer1Timer();
  RefreshTickViews();
}

void TKolvenForm::RefreshTickViews() {
  RcvLED->setColour(session_.rcvLed);
  const bool ok = session_.ComOpened;
  const QString text = ok ? QStringLiteral("OK") : QStringLiteral("NG");
  if (ComSttLabel->text() != text || hintPort_ != session_.ComNo) {
    ComSttLabel->setText(text);
    SetTextColour(*ComSttLabel, ok ? QColor(Qt::white) : kRed);
    ComSttLabel->setToolTip(ui::PortStatusHint(session_.ComNo, ok));
    hintPort_ = session_.ComNo;
  }
}

// ------------------------------------------------------------------ actions

void TKolvenForm::UpdateActions() {
  ConnectActionUpdate();
  DisConActionUpdate();
  ProgListAcionUpdate();
}

void TKolvenForm::ConnectActionUpdate() { ConnectAction->setEnabled(session_.ConnectActionEnabled()); }

void TKolvenForm::DisConActionUpdate() {
  const bool enabled = session_.DisConActionEnabled();
  DisConAction->setEnabled(enabled);
  OpePanel->setEnabled(enabled);
  session_.DisConActionUpdate();  // the display is lit while the action is enabled
}

void TKolvenForm::K_ActionExecute(int tag) { session_.K_ActionExecute(tag); }

void TKolvenForm::PortComboBoxChange() {
  session_.PortComboBoxChange(PortComboBox->currentText().toInt());  // 0 when not a number
}

// ----------------------------------------------------- program list, menu

void TKolvenForm::ProgListAcionExecute() {
  InfoForm->setWindowTitle(tr("プログラム一覧"));
  InfoForm->ClearLines();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  session_.ListPrograms();  // each reply goes through ProcessLine to AppendProgramLine
  QApplication::restoreOverrideCursor();
  InfoForm->ShowInFront();
}

void TKolvenForm::ProgListAcionUpdate() { ProgListAcion->setEnabled(session_.ProgListActionEnabled()); }

void TKolvenForm::ZymWebItemClick() {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerWebAddress)));  // a failure shows nothing
}

void TKolvenForm::AboutItemClick() {
  AboutBox->Version->setText(tr("Version %1").arg(GetVersionText(QString())));
  AboutBox->UnitVersion->setText(UnitVersionText(session_.DevVer));
  AboutBox->Copyright->setText(QString::fromLatin1(kCopyrightNotice));
  AboutBox->exec();  // the tick goes on while the box is open
}

void TKolvenForm::contextMenuEvent(QContextMenuEvent* event) {
  // Reached from the background and from every child that does not handle
  // the menu itself (labels, the LCD, the panels, the keys).
  ProgListAcionUpdate();
  PopupMenu1->popup(event->globalPos());
  event->accept();
}

// ------------------------------------------------------- slave management

void TKolvenForm::SlvComboBoxChange() { slaves_->Restart(); }

void TKolvenForm::ArrangeSlaveWindows() {
  if (!FormCreated) return;
  slaves_->Arrange();
}

void TKolvenForm::CloseSlaveMonitors() { slaves_->CloseAll(); }

// ---------------------------------------------------------- session host

void TKolvenForm::AppendProgramLine(std::string_view text, bool grey) {
  // One character per received byte.
  const QString line = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  InfoForm->AppendLine(line, grey ? InfoForm->GrayTextColour() : InfoForm->WindowTextColour());
}

void TKolvenForm::RepaintLcd() { LcdPanel->repaint(); }

void TKolvenForm::Beep() { QApplication::beep(); }

void TKolvenForm::ShowError(const std::string& text) {
  ui::ShowErrorBoxTicking(ui::SessionText(text), *Timer1, [this] { Timer1Timer(); }, this);
}

void TKolvenForm::Sleep(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

SessionHost::WaitClock::time_point TKolvenForm::Now() { return WaitClock::now(); }

void TKolvenForm::AwaitInput(unsigned port, std::chrono::milliseconds limit) { ui::AwaitPortInput(port, limit); }

// ---------------------------------------------------------- window frame

void TKolvenForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ui::PaintPanelFrame(painter, size());
}

void TKolvenForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  ArrangeSlaveWindows();
}

void TKolvenForm::mousePressEvent(QMouseEvent* event) {
  // Only the bare background moves the window; presses on labels and
  // pictures reach here too (they ignore them), so look what lies under it.
  if (OnBareBackground(event->position().toPoint()) && drag_.Press(*this, *event)) return;
  QWidget::mousePressEvent(event);
}

bool TKolvenForm::OnBareBackground(QPoint point) const {
  // childAt() looks through controls that let mouse events pass (the logo):
  // their place is not background either.
  for (const QObject* child : children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    if (widget != nullptr && !widget->isWindow() && widget->isVisible() && widget->geometry().contains(point))
      return false;
  }
  return true;
}

void TKolvenForm::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_.Move(*this, *event)) QWidget::mouseMoveEvent(event);
}

void TKolvenForm::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_.Release(*event)) QWidget::mouseReleaseEvent(event);
}

}  // namespace kolven
