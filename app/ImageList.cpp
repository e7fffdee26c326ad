/*
 * Draws every picture of the tool bars, tree and list in code once, at construction. Each index
 * from 0 to ImageCount - 1 gets a transparent, antialiased 16 by 16 pixmap, painted by drawPicture
 * and kept as an icon. The helpers draw shared shapes such as a page, a disk, or a filled circle
 * with a mark or letter. They leave their pen and brush set, so a case continues drawing in that
 * state. icon() answers the stored icon, or an empty one outside the array.
 */
#include "app/ImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kvel {
namespace {

constexpr int kSide = 16;

void page(QPainter& p, const QColor& fill) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill);
  p.drawRect(3, 1, 10, 13);
}

void disk(QPainter& p, const QColor& fill) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill);
  p.drawRect(1, 1, 13, 13);
  p.setBrush(Qt::white);
  p.drawRect(4, 1, 7, 5);
}

// The circle's outline is a darker shade of its fill, and the white 2-pixel pen left set at the
// end draws the tick or exclamation mark over it.
void circleMark(QPainter& p, const QColor& fill) {
  p.setPen(QPen(fill.darker(150), 1));
  p.setBrush(fill);
  p.drawEllipse(1, 1, 13, 13);
  p.setPen(QPen(Qt::white, 2));
}

void drawCheck(QPainter& p) {
  circleMark(p, QColor(0, 170, 0));
  p.drawPolyline(QList<QPointF>{{4.5, 8}, {7, 10.5}, {11.5, 5}});
}

void drawExclamation(QPainter& p) {
  circleMark(p, QColor(220, 0, 0));
  p.drawLine(QPointF(8, 3.5), QPointF(8, 9));
  p.drawPoint(QPointF(8, 11.5));
}

void drawClock(QPainter& p) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(1, 1, 13, 13);
  p.drawLine(8, 8, 8, 4);
  p.drawLine(8, 8, 11, 9);
}

void drawArrowCircle(QPainter& p) {
  p.setPen(QPen(QColor(0, 90, 200), 2));
  p.setBrush(Qt::NoBrush);
  // Angles are in sixteenths of a degree: the arc starts at the top and sweeps 270 degrees
  // anticlockwise, leaving the top-right quarter open for the arrowhead drawn below.
  p.drawArc(2, 2, 12, 12, 90 * 16, 270 * 16);
  p.setBrush(QColor(0, 90, 200));
  p.drawPolygon(QList<QPointF>{{8, 0}, {12, 2}, {8, 5}});
}

void drawLetter(QPainter& p, const QColor& fill, const QString& letter) {
  p.setPen(QPen(fill.darker(150), 1));
  p.setBrush(fill);
  p.drawEllipse(1, 1, 13, 13);
  QFont font = p.font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  // The letter is centred in the whole 16 by 16 square rather than in the circle's box.
  p.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, letter);
}

void drawPicture(QPainter& p, ImageIndex index) {
  switch (index) {
    case ImageFileNew: page(p, Qt::white); break;
    case ImageFileOpen:
      // Cases without a helper draw with the black 1-pixel pen the constructor set and the brush
      // they choose themselves.
      p.setBrush(QColor(240, 200, 80));
      p.drawRect(1, 4, 13, 10);
      p.drawRect(1, 2, 5, 2);
      break;
    case ImageFileSave: disk(p, QColor(40, 60, 160)); break;
    case ImageFileSaveAs:
      disk(p, QColor(40, 60, 160));
      p.setPen(QPen(Qt::red, 2));
      p.drawLine(9, 14, 15, 8);
      break;
    case ImageExit:
      p.setBrush(QColor(150, 100, 50));
      p.drawRect(3, 1, 9, 14);
      p.setPen(QPen(Qt::red, 2));
      p.drawLine(6, 8, 15, 8);
      break;
    case ImageAbout: drawLetter(p, QColor(0, 100, 200), QStringLiteral("i")); break;
    case ImageHelp: drawLetter(p, QColor(0, 100, 200), QStringLiteral("?")); break;
    case ImageDevAdd: drawLetter(p, QColor(0, 140, 0), QStringLiteral("+")); break;
    case ImageDevEdit:
      page(p, Qt::white);
      p.setPen(QPen(QColor(200, 120, 0), 2));
      p.drawLine(5, 12, 13, 4);
      break;
    case ImageDevDelete:
      p.setPen(QPen(Qt::red, 3));
      p.drawLine(3, 3, 13, 13);
      p.drawLine(13, 3, 3, 13);
      break;
    case ImageClock: drawClock(p); break;
    case ImageGood: drawCheck(p); break;
    case ImageFault: drawExclamation(p); break;
    case ImageShowHide:
      p.setBrush(Qt::white);
      p.drawRect(1, 2, 13, 11);
      p.setBrush(QColor(0, 0, 128));
      p.drawRect(1, 2, 13, 3);
      break;
    case ImageRestart: drawArrowCircle(p); break;
    case ImageFolder:
      p.setBrush(QColor(240, 200, 80));
      p.drawRect(1, 4, 13, 10);
      break;
    case ImageStopGraph:
      p.setBrush(QColor(200, 0, 0));
      p.drawRect(3, 3, 10, 10);
      break;
    case ImageStartGraph:
      p.setBrush(QColor(0, 160, 0));
      p.drawPolygon(QList<QPointF>{{4, 2}, {13, 8}, {4, 14}});
      break;
    case ImageShowGraph:
      p.drawLine(1, 14, 15, 14);
      p.drawLine(1, 1, 1, 14);
      p.setPen(QPen(Qt::blue, 2));
      p.drawPolyline(QList<QPointF>{{2, 11}, {6, 6}, {9, 9}, {14, 3}});
      break;
    case ImageDatabase:
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(2, 3, 11, 10);
      p.drawEllipse(2, 1, 11, 4);
      break;
    // The constructor's loop never reaches these; they are listed so that the switch names every
    // enumerator.
    case ImageNone:
    case ImageCount: break;
  }
}

}  // namespace

ImageList::ImageList() {
  for (int i = 0; i < ImageCount; ++i) {
    QPixmap pixmap(kSide, kSide);
    // A transparent start leaves only the drawn shapes visible in the icon.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    drawPicture(painter, static_cast<ImageIndex>(i));
    // Painting ends before the pixmap is turned into an icon.
    painter.end();
    m_icons[static_cast<std::size_t>(i)] = QIcon(pixmap);
  }
}

QIcon ImageList::icon(ImageIndex index) const {
  // Covers ImageNone (-1) and any value past the last picture.
  if (index < 0 || index >= ImageCount) return {};
  return m_icons[static_cast<std::size_t>(index)];
}

}  // namespace kvel
