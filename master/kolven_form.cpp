#include "kolven_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QUrl>

#include "about_box.h"
#include "artwork.h"
#include "blocking_wait.h"
#include "error_box.h"
#include "fonts.h"
#include "glyph_button.h"
#include "info_form.h"
#include "ini_file.h"
#include "kolven_contract.h"
#include "launcher.h"
#include "lcd_view.h"
#include "panel_frame.h"
#include "selector.h"
#include "slave_monitors.h"
#include "version.h"
#include "window_helpers.h"
#include "window_placement.h"
#include "window_system.h"

namespace kolven {
namespace {

using ui::kFormColour;
using ui::kOptionSection;
using ui::NewLabel;
using ui::SetTextColour;
const QColor kTeal(0x00, 0x80, 0x80);

struct KeyPlace {
  const char* name;  // the button
  int left;
  int width;
  int tag;               // the key number sent
  const char* cap;       // key-cap colour
  const char* printed;   // the key's name as printed above it on the unit
  const char* keyboard;  // the keyboard key that presses it
};
// The seven keys, left to right.
constexpr std::array<KeyPlace, TKolvenForm::kKeyCount> kKeys{{
    {"BitBtn1", 357, 39, 4, "#2f62d0", "MENU", "F5"},      // blue
    {"BitBtn2", 397, 39, 5, "#e8e8e4", "←", "←"},          // white
    {"BitBtn3", 437, 39, 6, "#e8e8e4", "→", "→"},          // white
    {"BitBtn4", 477, 59, 7, "#9a9c9e", "ENTER", "Enter"},  // grey
    {"BitBtn5", 565, 39, 3, "#d42a22", "REC", "F9"},       // red
    {"BitBtn6", 616, 39, 2, "#e8e8e4", "■", "F10"},        // stop, white
    {"BitBtn7", 656, 39, 1, "#f2c81c", "▶", "F11"},        // play (a picture on the unit), yellow
}};

// Gives a label sized to its text its designed width. The height stays the
// line height of its font: the designed heights are the Windows faces' em,
// and the Gothic faces here need a pixel or two more for a whole line.
void WidenTo(QLabel& label, int width) { label.resize(width, label.height()); }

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

// The accessible name of a key: the word printed on the unit, or what a
// printed symbol means, in the interface's language.
QString KeyName(const KeyPlace& key) {
  switch (key.tag) {
    case 1: return TKolvenForm::tr("再生");
    case 2: return TKolvenForm::tr("停止");
    case 5: return TKolvenForm::tr("左");
    case 6: return TKolvenForm::tr("右");
    default: return QString::fromUtf8(key.printed);
  }
}

}  // namespace

TKolvenForm::TKolvenForm(const QString& settingsPath, PortIo& io, Pacer& pacer, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui::FormCore(*this, kMasterVariant, io, pacer),
      slaves_(std::make_unique<SlaveMonitors>(
          QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(kSlaveProgram),
          [this] { return OuterBounds(*this); }, [this] { return SlvComboBox->currentIndex(); },
          [this] {  // the display mirror follows the unit while slaves start
            session().ReceiveArrived();
            ui::PaintPending();
          },
          [this] { return AxisOf(*this); })) {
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
  StartTicking();
}

TKolvenForm::~TKolvenForm() = default;

// ------------------------------------------------------------- components

void TKolvenForm::BuildComponents() {
  // Form font: white "ＭＳ Ｐゴシック", 13 pixels; dark grey round the black panel.
  QPalette pal = palette();
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
    pal.setColor(role, kFormColour);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, Qt::white);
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

  WidenTo(*NewLabel(OpePanel, "Label6", QStringLiteral("VARNELOT"), ui::PGothicFont(15, true), {14, 7}), 147);

  BuildLcdView(OpePanel, {15, 27});

  const QFont gothic13 = ui::GothicFont(13);
  NewLabel(OpePanel, "Label3", QStringLiteral("DMX"), gothic13, {320, 29});
  BuildRcvLed(OpePanel, {325, 46});

  WidenTo(*NewLabel(OpePanel, "Label2", QStringLiteral("MENU   ←    →   ENTER       REC     ■"), gothic13, {363, 8}),
          280);
  auto* play = new ui::PlayGlyph(OpePanel);
  play->setObjectName(QStringLiteral("Image2"));
  play->setGeometry(669, 7, 13, 15);

  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto* key = new ui::KeyCapButton(QColor(QString::fromLatin1(kKeys[i].cap)), OpePanel);
    key->setObjectName(QString::fromLatin1(kKeys[i].name));
    key->setGeometry(kKeys[i].left, 27, kKeys[i].width, 49);
    key->setFocusPolicy(Qt::NoFocus);  // the keys answer their shortcuts, not the focus
    key->setAccessibleName(KeyName(kKeys[i]));
    key->setAccessibleDescription(tr("レコーダーの %1 キー（キーボードの %2）")
                                      .arg(QString::fromUtf8(kKeys[i].printed), QString::fromUtf8(kKeys[i].keyboard)));
    KeyButtons[i] = key;
  }
  SetTextColour(*NewLabel(OpePanel, "Label4", QStringLiteral("F5"), gothic13, {370, 80}), kTeal);
  QLabel* fkeys = NewLabel(OpePanel, "Label5", QStringLiteral("F9    F10   F11"), gothic13, {580, 80});
  WidenTo(*fkeys, 105);
  SetTextColour(*fkeys, kTeal);

  auto* logo = new ui::LogoView(this);
  logo->setObjectName(QStringLiteral("Image1"));
  logo->setGeometry(541, 108, 200, 25);

  // Port controls. The group box has a blank caption; an opaque label lies over it.
  auto* remote = new ui::EtchedGroupBox(QString(5, QChar(0x3000)) + QLatin1Char(' '), this);
  remote->setObjectName(QStringLiteral("RemoteGroupBox"));
  remote->setGeometry(45, 110, 240, 57);
  BuildPortControls(remote, tr("接続"), tr("切断"));
  // The key panel follows the disconnect action's rule.
  connect(DisConAction, &QAction::enabledChanged, OpePanel, &QWidget::setEnabled);
  QLabel* remoteTitle = NewLabel(this, "Label7", tr("リモート"), font(), {57, 110});
  remoteTitle->setAutoFillBackground(true);
  remote->setAccessibleName(remoteTitle->text());  // its own title is blank

  auto* slaves = new ui::EtchedGroupBox(QString(6, QChar(0x3000)), this);
  slaves->setObjectName(QStringLiteral("SlaveGroupBox"));
  slaves->setGeometry(300, 110, 78, 57);
  SlvComboBox = new ui::Selector(slaves);
  SlvComboBox->setObjectName(QStringLiteral("SlvComboBox"));
  SlvComboBox->setGeometry(10, 23, 58, 21);
  QLabel* slaveTitle = NewLabel(this, "Label8", tr("スレーブ"), font(), {312, 110});
  slaveTitle->setAutoFillBackground(true);
  slaves->setAccessibleName(slaveTitle->text());
  SlvComboBox->setAccessibleName(slaveTitle->text());
  SlvComboBox->setAccessibleDescription(tr("開くスレーブモニターの数。Alt+↓ で一覧を開きます"));

  ExitButton = new ui::ExitGlyphButton(this);
  ExitButton->setObjectName(QStringLiteral("ExitButton"));
  ExitButton->setGeometry(672, 146, 59, 24);
  ExitButton->setToolTip(tr("終了"));
  ExitButton->setAccessibleName(ExitButton->toolTip());
  ExitButton->setAccessibleDescription(tr("KolvenUtl とスレーブモニターを閉じます"));
  setTabOrder(BitBtn9, SlvComboBox);
  setTabOrder(SlvComboBox, ExitButton);

  BuildTick();
  connect(SlvComboBox, &QComboBox::activated, this, &TKolvenForm::SlvComboBoxChange);
  connect(ExitButton, &QAbstractButton::clicked, this, &TKolvenForm::ExitButtonClick);
}

void TKolvenForm::BuildActions() {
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

  ui::RelayMenusOfDisabledButtons(*this);  // the menu opens over the keys while they are off too
  // From the keyboard: Shift+F10 as well as the Menu key, at the focused control.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  menuKey->setObjectName(QStringLiteral("PopupMenuKey"));
  connect(menuKey, &QShortcut::activated, this, [this] {
    const QWidget* at = focusWidget() != nullptr ? focusWidget() : this;
    PopupMenuAt(at->mapToGlobal(at->rect().center()));
  });
}

// -------------------------------------------------------------- life cycle

void TKolvenForm::FormCreate(const QString& settingsPath) {
  OpenSettings(settingsPath);
  SlvComboBox->addItem(tr("無し"));
  for (int n = 1; n <= kMaxSlaves; ++n) SlvComboBox->addItem(QString::number(n));
  SlvComboBox->setCurrentIndex(-1);
  ListPortsAndOpenStored();
  FormCreated = true;
}

void TKolvenForm::FormShow() {
  const int slaves = IniFile_->ReadInteger(kOptionSection, "RmtSlaves", 0);
  // Out of range: no selection, which every slave operation takes as none.
  SlvComboBox->setCurrentIndex(slaves >= 0 && slaves <= kMaxSlaves ? slaves : -1);
  UpdateActions();  // shown with its actions in their state, not as designed
  // The slave start blocks the event loop: the window must be on screen
  // first, or it would stay blank meanwhile.
  ui::PostWhenOnScreen(*this, [this] { ShownMessage(); });
}

void TKolvenForm::ShownMessage() {
  if (FormClosed()) return;
  NotifyIdleForInput();
  UpdateActions();
  repaint();
  // Hands the drawing to the window system before the event loop blocks.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  SlvComboBoxChange();
}

void TKolvenForm::FormClose() {
  StopAndDisconnect();
  InfoForm->close();  // stores its bounds, whether or not it was shown
  bool saved = IniFile_->WriteInteger(kOptionSection, "RmtSlaves", SlvComboBox->currentIndex());
  saved = SavePortAndPlacement() && saved;
  CloseSlaveMonitors();
  if (!saved) ReportSettingsNotSaved(*IniFile_);
}

void TKolvenForm::ExitButtonClick() { close(); }

// ------------------------------------------------------------------ actions

void TKolvenForm::K_ActionExecute(int tag) { session().K_ActionExecute(tag); }

// ----------------------------------------------------- program list, menu

void TKolvenForm::ProgListAcionExecute() {
  InfoForm->setWindowTitle(tr("プログラム一覧"));
  InfoForm->ClearLines();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  session().ListPrograms();  // each reply goes through ProcessLine to AppendProgramLine
  QApplication::restoreOverrideCursor();
  InfoForm->ShowInFront();
}

void TKolvenForm::ProgListAcionUpdate() { ProgListAcion->setEnabled(session().ProgListActionEnabled()); }

void TKolvenForm::ZymWebItemClick() {
  OpenWithDesktop(QUrl(QString::fromLatin1(kMakerWebAddress)));  // a failure shows nothing
}

void TKolvenForm::AboutItemClick() {
  AboutBox->Version->setText(tr("Version %1").arg(GetVersionText(QString())));
  AboutBox->UnitVersion->setText(UnitVersionText(session().DevVer()));
  AboutBox->Copyright->setText(QString::fromLatin1(kCopyrightNotice));
  AboutBox->exec();  // the tick goes on while the box is open
}

void TKolvenForm::contextMenuEvent(QContextMenuEvent* event) {
  // Reached from the background and from every child that does not handle
  // the menu itself (labels, the LCD, the panels, the keys).
  PopupMenuAt(event->globalPos());
  event->accept();
}

void TKolvenForm::PopupMenuAt(QPoint place) {
  ProgListAcionUpdate();
  PopupMenu1->popup(place);
}

// ------------------------------------------------------- slave management

void TKolvenForm::SlvComboBoxChange() {
  slaves_->Restart();
  // Each slave monitor took the focus as its window appeared; the recorder's
  // keys belong to the front panel.
  if (!FormClosed()) activateWindow();
}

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

// ---------------------------------------------------------- window frame

void TKolvenForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ui::PaintPanelFrame(painter, size());
}

void TKolvenForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  ArrangeSlaveWindows();
}

bool TKolvenForm::MayDragFrom(QPoint point) const { return ui::OnBareBackground(*this, point); }

}  // namespace kolven
