#include "charts/TrendChartView.h"
#include "charts/TrendLines.h"
#include "tests/support/QtPrinters.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace kvel::test {
namespace {

const QColor kLineColour(255, 0, 0);

// One line series on a chart of its own, over a time axis and a value axis, drawn either by the
// chart as the library does it or by the trend view.
class OneLineChart {
 public:
  OneLineChart(bool byTrendView, Qt::PenStyle style, const QList<QPointF>& points) {
    auto* chart = new QChart;
    chart->legend()->hide();
    auto* time = new QDateTimeAxis;
    time->setRange(QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(600000));
    chart->addAxis(time, Qt::AlignBottom);
    auto* value = new QValueAxis;
    value->setRange(-10.0, 110.0);
    chart->addAxis(value, Qt::AlignLeft);
    auto* series = new QLineSeries;
    QPen pen(kLineColour);
    pen.setWidth(2);
    pen.setStyle(style);
    series->setPen(pen);
    series->replace(points);
    chart->addSeries(series);
    series->attachAxis(time);
    series->attachAxis(value);
    if (byTrendView) {
      series->setVisible(false);
      m_view = std::make_unique<TrendChartView>(chart);
    } else {
      m_view = std::make_unique<QChartView>(chart);
      m_view->setRenderHint(QPainter::Antialiasing, false);
    }
    m_view->resize(640, 320);
  }

  // The plot area inside its edges, where only the line draws in the line's colour.
  QImage plot() const {
    const QImage image = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inner = m_view->chart()->plotArea().toAlignedRect().adjusted(2, 2, -2, -2);
    return image.copy(inner);
  }

 private:
  std::unique_ptr<QChartView> m_view;
};

int linePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == kLineColour;
  return count;
}

// A series that swings over most of the value range many times a pixel column, as noisy
// gauges cut down per column do; it starts and ends outside the time axis.
QList<QPointF> swingingPoints() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> values(0.0, 100.0);
  QList<QPointF> points;
  for (int i = -20; i < 2420; ++i) points.append(QPointF(i * 250.0, values(random)));
  return points;
}

TEST(TrendLines, SolidLinesAreDrawnWhereTheChartDrawsThem) {
  for (const QList<QPointF>& points :
       {swingingPoints(), QList<QPointF>{{60000, 10}, {120000, 90}, {300000, 50}, {540000, 50}}}) {
    const QImage byChart = OneLineChart(false, Qt::SolidLine, points).plot();
    const QImage byView = OneLineChart(true, Qt::SolidLine, points).plot();
    ASSERT_GT(linePixels(byChart), 100);
    EXPECT_EQ(byView, byChart) << points.size();
  }
}

// The pixel or one beside it is the line's: a dash's ends are rounded to pixels on their own.
bool nearLine(const QImage& image, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (image.valid(x + dx, y + dy) && image.pixelColor(x + dx, y + dy) == kLineColour) return true;
  return false;
}

// Dashed lines cover only pixels at the solid line, and about as many as the chart's own
// dashing does.
TEST(TrendLines, DashedLinesLieOnTheSolidLine) {
  const QList<QPointF> points{{60000, 10}, {120000, 90}, {300000, 50}, {540000, 50}};
  const QImage solid = OneLineChart(true, Qt::SolidLine, points).plot();
  for (const Qt::PenStyle style : {Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine}) {
    const QImage dashed = OneLineChart(true, style, points).plot();
    const QImage byChart = OneLineChart(false, style, points).plot();
    int outside = 0;
    for (int y = 0; y < dashed.height(); ++y)
      for (int x = 0; x < dashed.width(); ++x)
        outside += dashed.pixelColor(x, y) == kLineColour && !nearLine(solid, x, y);
    EXPECT_EQ(outside, 0) << style;
    const int drawn = linePixels(dashed);
    EXPECT_LT(drawn, linePixels(solid) * 9 / 10) << style;
    EXPECT_NEAR(drawn, linePixels(byChart), linePixels(byChart) * 0.2) << style;
  }
}

TEST(TrendLines, DashesRunOnAcrossCorners) {
  QPen pen(Qt::black, 2, Qt::DashLine);  // 8 pixels on, 4 off
  const QList<QLineF> pieces = trendLinePieces(QPolygonF{{0, 0}, {10, 0}, {10, 20}}, pen);
  const QList<QLineF> expected{{0, 0, 8, 0}, {10, 2, 10, 10}, {10, 14, 10, 20}};
  ASSERT_EQ(pieces.size(), expected.size());
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    EXPECT_NEAR(pieces[i].p1().x(), expected[i].p1().x(), 1e-9) << i;
    EXPECT_NEAR(pieces[i].p1().y(), expected[i].p1().y(), 1e-9) << i;
    EXPECT_NEAR(pieces[i].p2().x(), expected[i].p2().x(), 1e-9) << i;
    EXPECT_NEAR(pieces[i].p2().y(), expected[i].p2().y(), 1e-9) << i;
  }
  pen.setStyle(Qt::SolidLine);
  EXPECT_EQ(trendLinePieces(QPolygonF{{0, 0}, {10, 0}, {10, 20}}, pen).size(), 2);
  EXPECT_TRUE(trendLinePieces(QPolygonF{{0, 0}}, pen).isEmpty());
}

}  // namespace
}  // namespace kvel::test
