#include "about_box.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "firmware_version.h"
#include "window_placement.h"

namespace kolven {
namespace {

constexpr int kShortTitle = 9;  // titles shorter than this get the large font
constexpr int kShortTitlePoints = 18;

// "Segoe UI" first, as designed, then the faces a Linux desktop has.
QFont SegoeFont(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                    QStringLiteral("IPAPGothic"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  // Pixels rather than points, so the text keeps fitting the fixed boxes at any screen dpi.
  font.setPixelSize(pixelSize);
  return font;
}

// A label centred in a fixed box (no automatic sizing).
QLabel* NewLabel(QWidget* parent, const char* name, QRect box) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Without this, QLabel would guess the format and could render tag-like text as markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setGeometry(box);
  return label;
}

}  // namespace

QIcon KolvenIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const QString path = QStringLiteral(":/kolven/icons/kolven-%1.png").arg(size);
    // A size without a file is skipped; if none exists the icon stays null.
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon;
}

QString UnitVersionText(int devVer) {
  return QStringLiteral("ZODOVUD V") + QString::fromStdString(FirmwareVersionText(devVer));
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setWindowTitle(tr("バージョン情報"));
  setFont(SegoeFont(12));
  // The border width lies round the client area.
  setFixedSize(kClientWidth + 2 * kBorderWidth, kClientHeight + 2 * kBorderWidth);
  auto* client = new QWidget(this);
  // The dialog is 354 x 222 (338 + 2 * 8 by 206 + 2 * 8); child positions below count from inside
  // the border.
  client->setGeometry(kBorderWidth, kBorderWidth, kClientWidth, kClientHeight);

  Panel1 = new QFrame(client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // outer bevel lowered, inner raised
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(0);
  Panel1->setGeometry(0, 0, kClientWidth, 161);

  ProductName = NewLabel(Panel1, "ProductName", {48, 24, 240, 29});
  ProductName->setFont(SegoeFont(19));
  Version = NewLabel(Panel1, "Version", {58, 56, 220, 16});
  UnitVersion = NewLabel(Panel1, "UnitVersion", {58, 78, 220, 16});
  Copyright = NewLabel(Panel1, "Copyright", {37, 111, 263, 16});
  License = NewLabel(Panel1, "License", {37, 135, 263, 16});

  OKButton = new QPushButton(QStringLiteral("OK"), client);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(132, 174, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  VirtualImage1 = new QLabel(Panel1);
  VirtualImage1->setObjectName(QStringLiteral("VirtualImage1"));
  VirtualImage1->setGeometry(16, 16, kIconSize, kIconSize);
  VirtualImage1->setAlignment(Qt::AlignCenter);

  // Last, because it writes to the labels created above.
  FormCreate();
}

void TAboutBox::FormCreate() {
  // A copy of the application's icon as the collection's newest image.
  ImageCollection1.append(QApplication::windowIcon().pixmap(QSize(kIconSize, kIconSize)));
  // The append just before guarantees that last() has an element, even if the pixmap is null.
  VirtualImage1->setPixmap(ImageCollection1.last());
  ProductName->setText(QApplication::applicationName());
  Version->clear();
  UnitVersion->clear();
  License->clear();
}

void TAboutBox::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
  // After the base handler, which may position the dialog itself.
  if (!event->spontaneous()) CentreDialogOverOwner(*this);
}

void TAboutBox::FormShow() {
  // "KolvenUtl" has 9 characters, so it keeps the 19-pixel font; 8 would switch to 18 points.
  if (ProductName->text().size() < kShortTitle) {
    QFont font = ProductName->font();
    // Setting a point size replaces the pixel size, so repeated showings give the same font.
    font.setPointSize(kShortTitlePoints);
    ProductName->setFont(font);
  }
}

}  // namespace kolven
