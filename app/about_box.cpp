#include "app/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "app/board_view.h"
#include "app/fonts.h"
#include "version/quorvel_version.h"
#include "app/plain_text.h"

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About");
  setFont(DesignFont("MS Sans Serif", 11));
  setFixedSize(298, 224);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(2);
  panel->setGeometry(8, 8, 281, 161);

  ProgramIcon = new QLabel(panel);
  ProgramIcon->setGeometry(8, 8, 97, 81);
  ProgramIcon->setScaledContents(true);
  InitAssets();
  ProgramIcon->setPixmap(QPixmap(":/assets/program.png"));

  ProductName = new QLabel("Quorvel GUI", panel);
  ProductName->setGeometry(112, 14, 162, 28);
  ProductName->setFont(DesignFont("Lucida Handwriting", 19, true));
  ProductName->setStyleSheet("color: rgb(0, 128, 128);");

  Version = new QLabel(QString("Version ") + kQuorvelVersion, panel);
  Version->setGeometry(112, 48, 162, 22);
  Version->setFont(DesignFont("MS Sans Serif", 16));

  Copyright = new QLabel("\u00a9 2026 The Quorvel developers", panel);
  Copyright->setGeometry(8, 96, 266, 22);
  Copyright->setFont(DesignFont("Lucida Sans", 16, false, true));

  Comments = new QLabel("Questions and reports: quorvel-dev@lists.example.org", panel);
  Comments->setGeometry(8, 120, 266, 36);
  Comments->setFont(DesignFont("MS Sans Serif", 13));
  Comments->setWordWrap(true);

  OKButton = new QPushButton("OK", this);
  OKButton->setGeometry(111, 184, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  MakeLabelsPlain(*this);
}
