// TAboutBox: the version dialog of KolvenUtl, and the product's constants
// (copyright notice, the maker's web address, the application icon).
//
// The dialog shows the application's icon and title, the program's version,
// the firmware version the recorder reported and the copyright notice. The
// main form fills the labels at every opening (AboutItemClick) and shows the
// dialog modally.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

namespace kolven {

// One line, shown in the about box.
inline constexpr char kCopyrightNotice[] = "Copyright (C) 2025 Zym Co., Ltd.";
// The maker's web site, opened from the popup menu.
inline constexpr char kMakerWebAddress[] = "https://www.zym.co.jp/";

// The application icon in every size it is drawn at (16..256 pixels), from
// the program's resources. Null when the resources are not linked in.
QIcon KolvenIcon();

// "ZODOVUD V" and the firmware version in tenths as "%3.2f" of version / 10
// (14 gives "ZODOVUD V1.40"); 0 or less (none reported) gives "ZODOVUD V_._".
QString UnitVersionText(int devVer);

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 338;  // inside the 8-pixel border, pixels
  static constexpr int kClientHeight = 206;
  static constexpr int kBorderWidth = 8;
  static constexpr int kIconSize = 32;

  // Takes the application's icon and title as they are now (FormCreate).
  explicit TAboutBox(QWidget* parent = nullptr);

  QFrame* Panel1 = nullptr;
  QLabel* VirtualImage1 = nullptr;  // shows the last image of ImageCollection1
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* UnitVersion = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* License = nullptr;
  QPushButton* OKButton = nullptr;
  QList<QPixmap> ImageCollection1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
};

}  // namespace kolven
