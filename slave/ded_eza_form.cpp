#include "ded_eza_form.h"

#include <QComboBox>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "artwork.h"
#include "command_line.h"
#include "error_box.h"
#include "fonts.h"
#include "ini_file.h"
#include "launcher.h"
#include "panel_frame.h"
#include "window_directory.h"

namespace kolven {
namespace {

using ui::kFormColour;
const QColor kFontColour(Qt::white);
constexpr int kEarWidth = 30;     // OpePanel starts here ...
constexpr int kRightMargin = 32;  // ... and ends this far before the right edge
constexpr int kOpePanelTop = 2;
constexpr int kOpePanelHeight = 71;

}  // namespace

TDedEzaForm::TDedEzaForm(const QString& argument, SettingsPathFunction settingsPath, PortIo& io, Pacer& pacer,
                         QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ui::FormCore(*this, kSlaveVariant, io, pacer) {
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
  publisher_ = new WindowPublisher(this, QString::fromLatin1(kWindowClass));
  BuildTick();
  FormCreate(argument, settingsPath);
  StartTicking();  // enabled from the start
}

void TDedEzaForm::BuildComponents() {
  OpePanel = new QWidget(this);
  OpePanel->setObjectName(QStringLiteral("OpePanel"));
  OpePanel->setGeometry(kEarWidth, kOpePanelTop, kClientWidth - kEarWidth - kRightMargin, kOpePanelHeight);
  // Presses on the panel and on the labels in it stay there: only the ears
  // and the strips above and below the panel move the window.
  OpePanel->setAttribute(Qt::WA_NoMousePropagation);

  BuildLcdView(OpePanel, {15, 12});

  Label3 = ui::NewLabel(OpePanel, "Label3", QStringLiteral("DMX"), QRect(322, 14, 21, 13));
  Label3->setFont(ui::GothicFont(13));
  Label3->adjustSize();

  BuildRcvLed(OpePanel, {327, 31});

  // Seven ideographic spaces keep the caption's room free for SlaveLabel.
  SlvGroupBox = new ui::EtchedGroupBox(QString(7, QChar(0x3000)), OpePanel);
  SlvGroupBox->setObjectName(QStringLiteral("SlvGroupBox"));
  SlvGroupBox->setGeometry(358, 6, 240, 57);

  // Opaque, laid over the group box's blank caption.
  SlaveLabel = ui::NewLabel(OpePanel, "SlaveLabel", tr("スレーブ %1").arg(1), QRect(370, 6, 57, 13));
  SlaveLabel->setAutoFillBackground(true);
  QPalette slavePal = SlaveLabel->palette();
  slavePal.setColor(QPalette::Window, kFormColour);
  SlaveLabel->setPalette(slavePal);

  Label1 = BuildPortControls(SlvGroupBox, tr("接続"), tr("切断"));
  QPalette comboPal = PortComboBox->palette();  // takes its parent's colour
  for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) comboPal.setColor(role, kFormColour);
  for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    comboPal.setColor(role, kFontColour);
  PortComboBox->setPalette(comboPal);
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
  SlaveLabel->adjustSize();                            // sized to its caption, as the designed label is
  SlvGroupBox->setAccessibleName(SlaveLabel->text());  // its own title is blank
  OpenSettings(settingsPath(QString::fromLatin1(kSlaveProgram) + QString::number(n)));
  ListPortsAndOpenStored();
}

void TDedEzaForm::FormShow() {
  const bool published = publisher_->Publish();
  // Signals a launcher waiting for this program once the event loop runs.
  QTimer::singleShot(0, this, [this, published] {
    NotifyIdleForInput();
    // Unlisted, no master can find, stack or close this window: say so
    // rather than run unreachable.
    if (!published && !FormClosed())
      ShowErrorBox(tr("マスターからこのウィンドウが見えません。\n%1").arg(publisher_->ErrorString()), QString(), this);
  });
}

void TDedEzaForm::FormClose() {
  // Out of the window directory at once: no master finds, moves or closes
  // a window that is going away.
  publisher_->Withdraw();
  StopAndDisconnect();
  if (!SavePortAndPlacement()) ReportSettingsNotSaved(*IniFile_);
}

void TDedEzaForm::resizeEvent(QResizeEvent* event) {
  // OpePanel is anchored left, top and right.
  OpePanel->resize(std::max(0, width() - kEarWidth - kRightMargin), kOpePanelHeight);
  QWidget::resizeEvent(event);
}

// -------------------------------------------------------------- painting

void TDedEzaForm::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.fillRect(event->rect(), kFormColour);
  // The frame lies on the ears and the strips above and below OpePanel. The
  // indicator flickers 20 times a second over the middle of the form: those
  // repaints skip the frame's drawing altogether.
  const QRegion frame = QRegion(rect()).subtracted(
      QRect(kEarWidth, kOpePanelTop, width() - kEarWidth - kRightMargin, height() - 2 * kOpePanelTop));
  if (event->region().intersects(frame)) ui::PaintPanelFrame(painter, size());
}

}  // namespace kolven
