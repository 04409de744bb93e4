/*
 * Dialog that shows the logged readings as stacked chart panels, one per entry of plotPanels(),
 * all sharing one time range. It works in two modes. In the first, every dated record of the store
 * is decoded at once into m_set. In the second, a PlotSource is read on demand for the range shown
 * plus a margin, in buckets about one pixel column wide. setTimeRange is the path every change of
 * range takes: it sets each panel's axis, redraws the time marks, and either redraws the curve
 * lines or queues a read. An event filter on each panel's viewport turns the wheel into zoom, a
 * left drag into panning, moves into a hover readout and resizes into a relayout. The panels can
 * be saved as a PNG or SVG image.
 */
#include "logview/plot_form.h"

#include "ground/message_box.h"
#include "ground/operator.h"
#include "logview/log_readings.h"
#include "logview/plot_source.h"
#include "logview/time_ticks.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsEllipseItem>
#include <QGraphicsLayout>
#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Room around each plot area, in pixels: the same for every panel, so that their time axes
// line up.
constexpr int kLeft = 60;
constexpr int kRight = 150;      // the legend
constexpr int kTop = 22;         // the panel's title
constexpr int kBottom = 10;
constexpr int kTimeLabels = 26;  // below the last panel only

// One hour in milliseconds (3,600,000). It pads the zoom-out bounds and widens sets shorter than
// an hour in showAll.
constexpr qint64 kHour = 3600 * 1000;

// Room for a time mark's label, in pixels.
constexpr int kMarkSpacing = 90;
// The time marks' lines go with the value axis's grid: over the plot area, under the curves.
constexpr qreal kGridZ = 2;
// The plot areas' width at the window's opening size.
constexpr int kOpeningColumns = 1000 - 22 - kLeft - kRight;
// A read is done again when its buckets are this many times the width of a pixel column.
constexpr double kCoarsest = 1.5;

// Colours are handed out in order to the curves of each panel, starting again at the first colour
// in every panel.
const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b)};

// Local time, to the minute.
QString timeText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

}  // namespace

// Store mode: all readings are in m_set from the start, and zooming out may go one hour beyond the
// first and last record.
PlotForm::PlotForm(const LogStore &store, Operator &op, const QString &folder, QWidget *parent)
    : QDialog(parent), m_op(op), m_folder(folder), m_set(buildPlotSet(store))
{
    setWindowTitle(QStringLiteral("Plots of logs"));
    m_boundFrom = m_set.firstTime - kHour;
    m_boundTo = m_set.lastTime + kHour;
    build();
    showAll();
}

// Source mode: the home range is at least one minute long, so a `to` equal to `from` gives from +
// 60,000. The zoom bounds take in both the home range and the source's extent, when it has one,
// plus an hour on each side.
PlotForm::PlotForm(std::unique_ptr<PlotSource> source, qint64 from, qint64 to, Operator &op, const QString &folder,
                   QWidget *parent)
    : QDialog(parent), m_op(op), m_folder(folder), m_source(std::move(source))
{
    setWindowTitle(m_source->title());
    m_homeFrom = from;
    m_homeTo = std::max(to, from + 60 * 1000);
    m_extent = m_source->extent();
    m_boundFrom = std::min(m_homeFrom, m_extent ? m_extent->first : m_homeFrom) - kHour;
    m_boundTo = std::max(m_homeTo, m_extent ? m_extent->second : m_homeTo) + kHour;
    // Read before the window is laid out, for the width it opens with: at that size no second
    // read is needed. Just the range asked; later reads take a margin for panning.
    read(m_homeFrom, m_homeTo, kOpeningColumns, false);
    build();
    showAll();
}

PlotForm::~PlotForm() = default;

void PlotForm::build()
{
    setObjectName(QStringLiteral("PlotForm"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setMinimumSize(560, 480);

    // The canvas holds only the panels, so a saved image leaves out the note and the buttons.
    m_canvas = new QWidget(this);
    m_canvas->setObjectName(QStringLiteral("PlotPanels"));
    auto *panels = new QVBoxLayout(m_canvas);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(0);
    const QList<PlotPanel> &list = plotPanels();
    // Every curve entry must exist before any panel is built, because fillPanel dereferences
    // curveFor's result without a check. Each starts visible, with no series yet.
    for (int i = 0; i < list.size(); ++i)
        for (int reading : list[i].readings)
            m_curves.push_back(Curve{reading, i, {}, true, {}});
    for (int i = 0; i < list.size(); ++i) {
        buildPanel(i, list[i]);
        // The two panels of six curves get more room than the single curves.
        panels->addWidget(m_panels.back().view, list[i].readings.size() > 1 ? 3 : 2);
    }

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("PlotNote"));
    showNote();
    m_hover = new QLabel(this);
    m_hover->setObjectName(QStringLiteral("PlotHover"));
    m_hover->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *reset = new QPushButton(QStringLiteral("Show All"), this);
    reset->setObjectName(QStringLiteral("ShowAll"));
    reset->setToolTip(m_source ? QStringLiteral("Show the whole range asked for (the mouse wheel zooms, dragging pans)")
                               : QStringLiteral("Show the whole set (the mouse wheel zooms, dragging pans)"));
    connect(reset, &QPushButton::clicked, this, &PlotForm::showAll);
    auto *save = new QPushButton(QStringLiteral("Save Image…"), this);
    save->setObjectName(QStringLiteral("SaveImage"));
    connect(save, &QPushButton::clicked, this, &PlotForm::saveImage);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_hover, 1);
    buttons->addWidget(reset);
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_canvas, 1);
    layout->addWidget(m_note);
    layout->addLayout(buttons);
    // This opening size is the one kOpeningColumns is worked out from.
    resize(1000, 820);
}

void PlotForm::showNote()
{
    // A read error replaces the whole note until a later read succeeds.
    if (!m_readError.isEmpty()) {
        m_note->setText(m_readError);
        return;
    }
    // From a source, what was read: the range shown and a margin on each side of it.
    QString note = (m_source ? QStringLiteral("%1 records read") : QStringLiteral("%1 records shown")).arg(m_set.records);
    if (m_set.records > 0)
        note += QStringLiteral(", %1 to %2").arg(timeText(m_set.firstTime), timeText(m_set.lastTime));
    note += QLatin1Char('.');
    // Example: 3 undated records add " 3 records left out: the date cannot be read."
    if (m_set.undated > 0)
        note += QStringLiteral(" %1 left out: the date cannot be read.")
                    .arg(m_set.undated == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(m_set.undated));
    if (m_set.emptyEntries > 0)
        note += QStringLiteral(" %1 of the set held no record.")
                    .arg(m_set.emptyEntries == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(m_set.emptyEntries));
    m_note->setText(note);
}

void PlotForm::buildPanel(int index, const PlotPanel &panel)
{
    auto *chart = new QChart;
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);
    // The plot areas are placed by hand so that the panels' time axes line up; the legend and
    // the title go beside and above them.
    chart->legend()->detachFromChart();
    chart->legend()->setBackgroundVisible(false);
    chart->legend()->setAlignment(Qt::AlignRight);
    auto *title = new QGraphicsSimpleTextItem(panel.title + QStringLiteral(" (") + panel.unit + QLatin1Char(')'), chart);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setPos(kLeft, 3);

    // The time axis holds the range; its marks are drawn by drawTimeMarks at round times, which
    // the axis's own evenly spaced marks are not.
    auto *time = new QDateTimeAxis;
    // The axis keeps the range and the mapping to positions, but draws nothing of its own.
    time->setLabelsVisible(false);
    time->setGridLineVisible(false);
    time->setLineVisible(false);
    chart->addAxis(time, Qt::AlignBottom);
    auto *value = new QValueAxis;
    value->setLabelFormat(QStringLiteral("%.4g"));
    chart->addAxis(value, Qt::AlignLeft);

    // These paths are filled by drawTimeMarks: grid lines across the area, and the bottom edge
    // with its tick marks.
    auto *grid = new QGraphicsPathItem(chart);
    grid->setPen(value->gridLinePen());
    grid->setZValue(kGridZ);
    auto *edge = new QGraphicsPathItem(chart);
    edge->setPen(value->linePen());
    edge->setZValue(kGridZ);

    auto *view = new QChartView(chart);
    view->setObjectName(QStringLiteral("PlotPanel%1").arg(index));
    view->setMinimumHeight(80);
    view->setMouseTracking(true);
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    // The hover dot sits above every curve. hoverAt places it in scene coordinates.
    auto *mark = new QGraphicsEllipseItem(-4, -4, 8, 8);
    mark->setPen(QPen(Qt::black, 1.5));
    mark->setZValue(1000);
    mark->setVisible(false);
    chart->scene()->addItem(mark);
    // While setTimeRange sets the axes itself, the flag stops each panel's signal from starting
    // setTimeRange again.
    connect(time, &QDateTimeAxis::rangeChanged, this, [this, time] {
        if (!m_settingRange)
            timeRangeChanged(time);
    });
    // low and high start at +∞ and −∞, so the first point read sets both. They are never reset
    // afterwards.
    const double none = std::numeric_limits<double>::infinity();
    m_panels.push_back(Panel{chart, view, time, value, mark, grid, edge, {}, none, -none});
    fillPanel(index);
}

void PlotForm::fillPanel(int index)
{
    Panel &p = m_panels[size_t(index)];
    const PlotPanel &panel = plotPanels()[index];
    // The chart deletes the series it held, so the curve's pointer lists are emptied before being
    // filled again.
    p.chart->removeAllSeries();
    p.mark->setVisible(false);
    int colour = 0;
    for (int reading : panel.readings) {
        const PlotCurve *curve = m_set.curve(reading);
        Curve &shown = *curveFor(reading);
        shown.series.clear();
        shown.lines.clear();
        const QColor c = kColours[colour++ % std::size(kColours)];
        QList<QPointF> single;  // lone readings between gaps: a line of one point draws nothing
        auto line = [&] {
            auto *s = new QLineSeries;
            s->setName(curve->name);
            QPen pen(c);
            pen.setWidthF(1.2);
            s->setPen(pen);
            s->setUseOpenGL(false);
            shown.series.append(s);
            return s;
        };
        QLineSeries *first = line();  // the legend entry, even for a curve with no readings
        bool firstUsed = false;
        for (const QList<QPointF> &segment : curve->segments) {
            for (const QPointF &pt : segment) {
                // The extremes cover every point of every read since the panel was built.
                p.low = std::min(p.low, pt.y());
                p.high = std::max(p.high, pt.y());
            }
            // One scatter series per curve gathers all the single-point segments.
            if (segment.size() == 1) {
                single.append(segment.front());
                continue;
            }
            // The first segment of two or more points reuses the legend series, and each later
            // segment gets a series of its own. The stored segment pointer points into m_set, so
            // every replacement of m_set has to be followed by fillPanel for each panel, as
            // readShown does.
            QLineSeries *s = firstUsed ? line() : first;
            firstUsed = true;
            shown.lines.emplace_back(s, &segment);  // filled for the range shown
        }
        if (!single.isEmpty()) {
            auto *dots = new QScatterSeries;
            dots->setName(curve->name);
            dots->setColor(c);
            dots->setBorderColor(c);
            dots->setMarkerSize(4);
            dots->replace(single);
            shown.series.append(dots);
        }
        for (QXYSeries *s : shown.series) {
            p.chart->addSeries(s);
            s->attachAxis(p.time);
            s->attachAxis(p.value);
        }
        // A curve split into several series shows one legend entry: the first series's entry takes
        // the clicks, and the others are hidden.
        const QList<QLegendMarker *> markers = p.chart->legend()->markers();
        for (QLegendMarker *marker : markers) {
            if (!shown.series.contains(marker->series()))
                continue;
            if (marker->series() != first) {
                marker->setVisible(false);
                continue;
            }
            connect(marker, &QLegendMarker::clicked, this, [this, reading] { toggleCurve(reading); });
        }
        // New series start visible, so a curve the operator turned off is turned off again.
        if (!shown.visible)
            applyVisibility(shown);
    }
    // The value range only grows as more is read, so that zooming does not make it jump.
    const ValueAxis axis = valueAxis(p.low, p.high, panel.readings.size() > 1 ? 4 : 2);
    p.value->setRange(axis.low, axis.high);
    // Dynamic ticks anchored at the range's low end put the grid lines at low, low + step, and so
    // on.
    p.value->setTickType(QValueAxis::TicksDynamic);
    p.value->setTickAnchor(axis.low);
    p.value->setTickInterval(axis.step);
}

QList<QChartView *> PlotForm::views() const
{
    QList<QChartView *> list;
    for (const Panel &p : m_panels)
        list.append(p.view);
    return list;
}

// Linear search. It gives nullptr for a reading no panel shows.
PlotForm::Curve *PlotForm::curveFor(int reading)
{
    for (Curve &c : m_curves)
        if (c.reading == reading)
            return &c;
    return nullptr;
}

bool PlotForm::curveVisible(int reading) const
{
    for (const Curve &c : m_curves)
        if (c.reading == reading)
            return c.visible;
    return false;
}

void PlotForm::toggleCurve(int reading)
{
    Curve *c = curveFor(reading);
    if (!c)
        return;
    c->visible = !c->visible;
    applyVisibility(*c);
    // The hover dot may be sitting on the curve just hidden.
    m_panels[size_t(c->panel)].mark->setVisible(false);
}

void PlotForm::applyVisibility(Curve &c)
{
    for (QXYSeries *s : c.series)
        s->setVisible(c.visible);
    // Hiding a series hides its legend entry too; the entry stays, dimmed, to turn it back on.
    const QList<QLegendMarker *> markers = m_panels[size_t(c.panel)].chart->legend()->markers(c.series.front());
    // Text is dimmed to 40% opacity and the marker fill to 30% while the curve is off.
    for (QLegendMarker *marker : markers) {
        marker->setVisible(true);
        QColor text = marker->labelBrush().color();
        text.setAlphaF(c.visible ? 1.0 : 0.4);
        marker->setLabelBrush(text);
        QBrush brush = marker->brush();
        QColor fill = brush.color();
        fill.setAlphaF(c.visible ? 1.0 : 0.3);
        brush.setColor(fill);
        marker->setBrush(brush);
    }
}

// Every panel holds the same range, so the first panel speaks for all of them.
std::pair<qint64, qint64> PlotForm::timeRange() const
{
    const QDateTimeAxis *axis = m_panels.front().time;
    return {axis->min().toMSecsSinceEpoch(), axis->max().toMSecsSinceEpoch()};
}

void PlotForm::setTimeRange(qint64 from, qint64 to)
{
    // An empty or reversed range is widened to one minute after `from`.
    if (to <= from)
        to = from + 60 * 1000;
    m_settingRange = true;
    for (Panel &p : m_panels) {
        p.time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
        p.mark->setVisible(false);
    }
    m_settingRange = false;
    drawTimeMarks();
    // A range that needs another read gets it once the events of this moment are handled, so
    // that a drag or a turn of the wheel reads once, not at every step.
    if (needsRead(from, to))
        scheduleRefresh();
    else
        refreshLines();
}

void PlotForm::refreshLines()
{
    if (m_columns <= 0)
        return;  // not laid out yet: the first layout fills the lines
    const auto [from, to] = timeRange();
    // Reached from the queued refresh: a range or width that outgrew the last read is read first,
    // and then the lines are redrawn.
    if (needsRead(from, to))
        readShown();
    // Each line series gets only the points of its segment that drawnPoints picks for the range
    // shown and the current column count.
    const int columns = m_columns;
    for (Curve &c : m_curves)
        for (auto &[series, segment] : c.lines)
            series->replace(drawnPoints(*segment, double(from), double(to), columns));
}

// Never true in store mode or before the first layout. For example, with an extent of [1000, 5000]
// and a range of [0, 10000], the times wanted are [1000, 5001): the +1 keeps the last reading
// inside the end-exclusive span.
bool PlotForm::needsRead(qint64 from, qint64 to) const
{
    if (!m_source || m_columns <= 0)
        return false;
    // Times not read yet, where there are readings at all.
    qint64 wantFrom = from, wantTo = to;
    if (m_extent) {
        wantFrom = std::max(from, m_extent->first);
        wantTo = std::min(to, m_extent->second + 1);
    }
    if (wantFrom < wantTo && (wantFrom < m_readFrom || wantTo > m_readTo))
        return true;
    // Or a read coarser than the width shown.
    return m_readBucket > kCoarsest * double(to - from) / m_columns;
}

// Example: one hour asked for with a margin adds 360,000 ms on each side, giving 4,320,000 ms.
// With 768 columns that is 921 buckets of about 4,690 ms each.
void PlotForm::read(qint64 from, qint64 to, int columns, bool margin)
{
    // A margin on each side, so that panning a little needs no read; none beyond the readings.
    const qint64 span = std::max<qint64>(to - from, 60 * 1000);
    qint64 readFrom = from - (margin ? span / 10 : 0), readTo = to + (margin ? span / 10 : 0);
    // The margin is cut back so it goes no further than the source's extent, but it never cuts
    // into the range asked for.
    if (m_extent && margin) {
        readFrom = std::max(readFrom, std::min(from, m_extent->first));
        readTo = std::min(readTo, std::max(to, m_extent->second + 1));
    }
    // Buckets are clamped to 1..1,048,576.
    const int buckets = int(std::clamp<qint64>(qint64(double(readTo - readFrom) / span * columns), 1, 1 << 20));
    // The count tells the very first read apart, which has no earlier data to fall back on.
    ++m_reads;
    std::optional<PlotSet> set = m_source->read(readFrom, readTo, buckets);
    if (!set) {
        m_readError = QStringLiteral("The readings could not be read: %1").arg(m_source->error());
        // What was read before stays on show; at the first read, curves without readings.
        if (m_reads == 1)
            m_set = PlotSetBuilder().finish();
        // Not read again until the range moves on.
        m_readFrom = readFrom;
        m_readTo = readTo;
        // A bucket width of 0 never counts as coarse, so only a pan or zoom outside this span
        // reads again.
        m_readBucket = 0;
        return;
    }
    m_readError.clear();
    m_set = std::move(*set);
    m_readFrom = readFrom;
    m_readTo = readTo;
    // The bucket width in milliseconds is what needsRead compares with a pixel column.
    m_readBucket = double(readTo - readFrom) / buckets;
}

void PlotForm::readShown()
{
    const auto [from, to] = timeRange();
    // Every panel is refilled because the read replaced m_set, which the segment pointers pointed
    // into.
    read(from, to, m_columns, true);
    for (size_t i = 0; i < m_panels.size(); ++i)
        fillPanel(int(i));
    showNote();
}

void PlotForm::drawTimeMarks()
{
    if (m_panels.empty())
        return;
    const auto [from, to] = timeRange();
    const double width = m_panels.front().chart->plotArea().width();
    // One mark per 90 pixels and never fewer than 2: a 768-pixel area asks for 8.
    const TimeTicks ticks = timeTicks(from, to, std::max(2, int(width / kMarkSpacing)));
    m_marks.clear();
    for (const TimeTick &t : ticks.ticks)
        m_marks.append({t.at, t.label});
    for (Panel &p : m_panels) {
        const QRectF area = p.chart->plotArea();
        // Only the last panel draws the tick marks and time labels under its area.
        const bool last = &p == &m_panels.back();
        QPainterPath grid, edge;
        edge.moveTo(area.bottomLeft());
        edge.lineTo(area.bottomRight());
        int shown = 0;
        for (const TimeTick &t : ticks.ticks) {
            // A tick halfway through the range lands at the middle of the area. The max(1, …)
            // keeps a zero-length range from dividing by zero.
            const double x = area.left() + double(t.at - from) / double(std::max<qint64>(1, to - from)) * area.width();
            grid.moveTo(x, area.top());
            grid.lineTo(x, area.bottom());
            if (!last)
                continue;
            edge.moveTo(x, area.bottom());
            edge.lineTo(x, area.bottom() + 4);
            // Labels are reused across redraws and created only when more are needed. The unused
            // ones are hidden further down.
            if (shown == p.labels.size())
                p.labels.append(new QGraphicsSimpleTextItem(p.chart));
            QGraphicsSimpleTextItem *label = p.labels[shown++];
            label->setText(t.label);
            label->setPos(x - label->boundingRect().width() / 2, area.bottom() + 5);
            label->setVisible(true);
        }
        for (qsizetype i = shown; i < p.labels.size(); ++i)
            p.labels[i]->setVisible(false);
        p.grid->setPath(grid);
        p.axis->setPath(edge);
    }
}

// Only reached when the change did not come from setTimeRange.
void PlotForm::timeRangeChanged(const QDateTimeAxis *moved)
{
    // A panel's axis moved by itself (Qt Charts' own zoom or scroll): the others follow.
    setTimeRange(moved->min().toMSecsSinceEpoch(), moved->max().toMSecsSinceEpoch());
}

// Source mode goes back to the range asked for. Store mode shows the whole set: a set with no
// records shows today from midnight for 24 hours, and a set shorter than an hour is widened by
// half an hour on each side, so a single record at 10:00 shows 09:30 to 10:30.
void PlotForm::showAll()
{
    if (m_source) {
        setTimeRange(m_homeFrom, m_homeTo);
        return;
    }
    qint64 from = m_set.firstTime, to = m_set.lastTime;
    if (m_set.records == 0) {
        from = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();
        to = from + 24 * kHour;
    } else if (to - from < kHour) {
        from -= kHour / 2;
        to += kHour / 2;
    }
    setTimeRange(from, to);
}

void PlotForm::zoom(double factor, qint64 around)
{
    const auto [from, to] = timeRange();
    // The bounds take in the current range, so a range already beyond them is not cut back.
    const qint64 fullFrom = std::min(from, m_boundFrom), fullTo = std::max(to, m_boundTo);
    // The point under the mouse stays where it is. A range of 0–10 h zoomed by 0.8 around 5 h
    // becomes 1–9 h.
    qint64 newFrom = around - qint64(double(around - from) * factor);
    qint64 newTo = around + qint64(double(to - around) * factor);
    if (newTo - newFrom < 2 * 60 * 1000)
        return;  // two minutes is close enough: records are minutes apart
    // Zooming out stops at a little more than all there is.
    newFrom = std::max(newFrom, fullFrom);
    newTo = std::min(newTo, fullTo);
    setTimeRange(newFrom, newTo);
}

// Compares the nearest point in time on each visible curve of the panel and picks the one closest
// in pixels to the mouse. It marks that point and returns its readout, or nothing outside the plot
// area.
QString PlotForm::hoverAt(int panel, QPointF viewPos)
{
    Panel &p = m_panels[size_t(panel)];
    p.mark->setVisible(false);
    const QPointF scenePos = p.view->mapToScene(viewPos.toPoint());
    const QPointF chartPos = p.chart->mapFromScene(scenePos);
    if (!p.chart->plotArea().contains(chartPos))
        return {};
    QXYSeries *anchor = nullptr;
    std::optional<QPointF> best;
    int bestReading = -1;
    double bestDistance = 0;
    for (const Curve &c : m_curves) {
        if (c.panel != panel || !c.visible)
            continue;
        const double x = p.chart->mapToValue(chartPos, c.series.front()).x();
        const std::optional<QPointF> near = nearestPoint(*m_set.curve(c.reading), x);
        if (!near)
            continue;
        const QPointF at = p.chart->mapToPosition(*near, c.series.front());
        const double distance = std::hypot(at.x() - chartPos.x(), at.y() - chartPos.y());
        if (!best || distance < bestDistance) {
            best = near;
            bestReading = c.reading;
            bestDistance = distance;
            anchor = c.series.front();
        }
    }
    if (!best)
        return {};
    p.mark->setPos(p.chart->mapToScene(p.chart->mapToPosition(*best, anchor)));
    p.mark->setVisible(true);
    const QString unit = readingUnit(bestReading);
    // The unit is left out when it is empty or "count", so a rain gauge reading shows as a bare
    // number.
    return QStringLiteral("%1: %2%3 at %4")
        .arg(readingName(bestReading), readingNumber(bestReading, best->y()),
             unit.isEmpty() || unit == QLatin1String("count") ? QString() : QStringLiteral(" ") + unit,
             timeText(qint64(best->x())));
}

void PlotForm::layoutPlotAreas()
{
    for (Panel &p : m_panels) {
        const QSizeF size = p.view->size();
        // Only the last panel leaves room below its area for the time labels.
        const int bottom = &p == &m_panels.back() ? kTimeLabels : kBottom;
        const QRectF area(kLeft, kTop, std::max(10.0, size.width() - kLeft - kRight),
                          std::max(10.0, size.height() - kTop - bottom));
        p.chart->setPlotArea(area);
        p.chart->legend()->setGeometry(QRectF(area.right() + 8, area.top() - 4, kRight - 12, area.height() + 8));
        p.chart->legend()->update();
    }
    drawTimeMarks();
    // All panels share one width, so the first panel's plot width gives the column count. A change
    // queues a refresh, which may read again.
    const int columns = int(m_panels.front().chart->plotArea().width());
    if (columns != m_columns) {
        m_columns = columns;
        scheduleRefresh();
    }
}

void PlotForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutPlotAreas();
}

// Until the queued call runs, further calls add nothing.
void PlotForm::scheduleRefresh()
{
    // Every panel reports its own resize while the window is laid out: draw the lines once,
    // when they all have their size.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_refreshPending = false;
        refreshLines();
    }, Qt::QueuedConnection);
}

bool PlotForm::eventFilter(QObject *watched, QEvent *event)
{
    int panel = -1;
    for (size_t i = 0; i < m_panels.size(); ++i)
        if (m_panels[i].view->viewport() == watched)
            panel = int(i);
    if (panel < 0)
        return QDialog::eventFilter(watched, event);
    Panel &p = m_panels[size_t(panel)];
    switch (event->type()) {
    case QEvent::Resize:
        layoutPlotAreas();
        break;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPointF chartPos = p.chart->mapFromScene(p.view->mapToScene(wheel->position().toPoint()));
        const qint64 around = qint64(p.chart->mapToValue(chartPos, m_curves.front().series.front()).x());
        // One wheel notch is 120: one notch up zooms in by a factor of 0.8, and one notch down
        // zooms out by 1.25.
        const double steps = wheel->angleDelta().y() / 120.0;
        if (steps != 0)
            zoom(std::pow(0.8, steps), around);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The press is consumed so that Qt Charts does not act on it as well.
            m_dragFrom = mouse->position().toPoint();
            p.view->viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_dragFrom && (mouse->buttons() & Qt::LeftButton)) {
            const int dx = mouse->position().toPoint().x() - m_dragFrom->x();
            m_dragFrom = mouse->position().toPoint();
            const auto [from, to] = timeRange();
            const double width = std::max(1.0, p.chart->plotArea().width());
            // Example: 12 hours over 768 pixels with dx = 64 shifts the range by one hour.
            // Dragging to the right moves the range earlier.
            const qint64 shift = qint64(double(to - from) * dx / width);
            setTimeRange(from - shift, to - shift);
            return true;
        }
        // The readout is updated only when the mouse moves without a drag.
        m_hover->setText(hoverAt(panel, mouse->position()));
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragFrom) {
            m_dragFrom.reset();
            p.view->viewport()->unsetCursor();
            return true;
        }
        break;
    case QEvent::Leave:
        p.mark->setVisible(false);
        m_hover->clear();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

bool PlotForm::writeImage(const QString &path)
{
    // QSaveFile replaces the target only on commit, so a failure leaves any existing file as it
    // was.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // The format follows the file name's extension: .svg in any case gives SVG, and anything
        // else gives PNG.
        if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
            QSvgGenerator svg;
            svg.setOutputDevice(&file);
            svg.setSize(m_canvas->size());
            svg.setViewBox(QRect(QPoint(0, 0), m_canvas->size()));
            svg.setTitle(windowTitle());
            QPainter painter(&svg);
            m_canvas->render(&painter);
            ok = painter.end();
        } else {
            const qreal ratio = m_canvas->devicePixelRatioF();
            // The image is drawn at the screen's pixel ratio: with ratio 2, a 978×700 canvas gives
            // a 1956×1400 image.
            QImage image(m_canvas->size() * ratio, QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            m_canvas->render(&image);
            ok = image.save(&file, "PNG");
        }
        ok = ok && file.commit();
    }
    if (!ok)
        m_op.messageBox(QStringLiteral("The image could not be written to\r%1\r%2").arg(path, file.errorString()),
                        QStringLiteral("Save Image"), MessageStyle::Critical);
    return ok;
}

void PlotForm::saveImage()
{
    FileDialogRequest request;
    request.filter = QStringLiteral("PNG image (*.png)|*.png|SVG image (*.svg)|*.svg");
    request.flags = FileDialogFlag::OverwritePrompt | FileDialogFlag::HideReadOnly | FileDialogFlag::PathMustExist
                  | FileDialogFlag::Explorer | FileDialogFlag::LongNames;
    request.title = QStringLiteral("Save Image");
    request.initialDir = m_folder;
    request.fileName = QStringLiteral("plots.png");
    request.cancelError = true;
    const std::optional<QString> chosen = m_op.saveFileDialog(request);
    // A cancelled or empty choice writes nothing. The format comes from the extension typed, not
    // from the filter chosen.
    if (chosen && !chosen->isEmpty())
        writeImage(*chosen);
}
