/*
 * A fixed-size modal about dialog: a sunken panel holds the picture, the product name and version
 * in bold, a separator and two labels, above a centred OK button. showAboutBox builds it on the
 * stack, fills the two labels with this machine's system version and free memory, then runs it.
 * The labels are public fields so that the caller can fill them after construction.
 */
#include "app/AboutBox.h"

#include "app/OsVersion.h"
#include "app/WindowTitle.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvel {
namespace {

constexpr int kWidth = 266;
constexpr int kHeight = 171;
constexpr int kPictureSide = 48;

QLabel* boldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

TAboutBox::TAboutBox(const QIcon& picture, QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("О программе"));
  setFixedSize(kWidth, kHeight);
  // Drops the help button from the title bar.
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  auto* image = new QLabel(panel);
  // The icon is rendered at 48 pixels and stretched to the label's fixed size.
  image->setPixmap(picture.pixmap(kPictureSide, kPictureSide));
  image->setFixedSize(kPictureSide, kPictureSide);
  image->setScaledContents(true);
  Version = boldLabel(QStringLiteral("версия %1").arg(QStringLiteral(KVEL_VERSION)), panel);
  auto* names = new QVBoxLayout;
  names->addWidget(boldLabel(QLatin1String(kProductName), panel));
  names->addWidget(Version);
  auto* head = new QHBoxLayout;
  head->addWidget(image);
  head->addLayout(names, 1);
  auto* separator = new QFrame(panel);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  L1 = new QLabel(panel);
  L1->setObjectName(QStringLiteral("L1"));
  L1->setWordWrap(true);
  // Word wrap and a minimum size keep the system text inside the fixed-width panel.
  L1->setMinimumSize(249, 33);
  L2 = new QLabel(panel);
  L2->setObjectName(QStringLiteral("L2"));
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->addLayout(head);
  panelLayout->addWidget(separator);
  panelLayout->addWidget(L1);
  panelLayout->addWidget(L2);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // Enter presses OK.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(panel, 1);
  layout->addWidget(buttons, 0, Qt::AlignHCenter);
}

void showAboutBox(const QIcon& picture, QWidget* owner) {
  // exec blocks until the box closes; Esc also accepts, through the reject override.
  TAboutBox box(picture, owner);
  box.L1->setText(OsVersionText(currentOsVersion()));
  box.L2->setText(availableMemoryText(currentAvailableMemoryKib(), QLocale()));
  box.exec();
}

}  // namespace kvel
