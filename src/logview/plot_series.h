#pragma once

#include <QDate>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

class LogStore;
struct LoggedTime;

// The curves of the plot window, built from the log set with the table's decoding. x is the
// reading's time in milliseconds since the epoch (the logger's wall-clock time taken as local
// time), y the value in the reading's unit.
//
// A curve is a list of segments: a reading the table leaves empty (a raw 0, a field of the wrong
// length) ends the segment, so the curve shows a gap there instead of a drop to zero. Records
// whose date cannot be read, empty entries and a clock that goes back end every curve's
// segment, since nothing is known of the readings at that point.
struct PlotCurve {
    int reading = 0;  // a Reading value
    QString name;     // "Moisture 1"
    std::vector<QList<QPointF>> segments;

    qsizetype pointCount() const;
};

// One panel of the window: readings that share a unit.
struct PlotPanel {
    QString title;        // "Soil moisture"
    QString unit;         // "%"
    QList<int> readings;  // Reading values, in legend order
};

// The panels, top to bottom: soil moisture, soil temperature, rain gauge, battery, radio signal.
const QList<PlotPanel> &plotPanels();

struct PlotSet {
    std::vector<PlotCurve> curves;  // one per reading of the panels, in panel order
    int records = 0;      // records shown (with a readable date)
    int undated = 0;      // records left out: their date cannot be read
    int emptyEntries = 0; // entries of the set that hold no record
    qint64 firstTime = 0; // earliest and latest time shown (both 0 without records)
    qint64 lastTime = 0;

    const PlotCurve *curve(int reading) const;
};

// A snapshot of the current set (entries 0 .. count - 1 of the store).
PlotSet buildPlotSet(const LogStore &store);

// Builds the curves from records handed over one at a time, in the order they were logged, with
// the decoding and the gaps of buildPlotSet. With buckets, a curve keeps of each of `buckets` equal
// slices of the time from `from` to `to` only its lowest and its highest reading (in time order),
// so that a long history comes down to a few points per pixel column with every spike and every
// gap still there; readings outside the range go to the nearest slice.
class PlotSetBuilder {
public:
    PlotSetBuilder();
    void setBuckets(qint64 from, qint64 to, int buckets);
    // Room for this many points per curve, when it is known.
    void reserve(qsizetype points) { m_reserve = points; }

    void addRecord(const QString &record);  // not empty
    void addEmptyEntry();
    // Nothing is known of the readings here (a hole in the logging, say): every curve ends.
    void breakCurves();

    PlotSet finish();

private:
    struct Bucket {
        qint64 index = -1;  // -1: holds nothing
        QPointF low, high;
    };
    void flush(size_t curve);
    void append(size_t curve, const QPointF &point);
    qint64 msecs(const LoggedTime &t);

    PlotSet m_set;
    std::vector<char> m_open;  // whether each curve's last segment may be continued
    std::vector<Bucket> m_buckets;
    qint64 m_previous;
    qint64 m_from = 0;
    double m_perBucket = 0;  // buckets per millisecond; 0: every reading is kept
    int m_bucketCount = 0;
    qsizetype m_reserve = 0;
    // The local clock's day of the last reading, and the next: asking the time-zone rules is slow
    // (the C library looks at the zone file each time), so it is done once a day where it can be.
    QDate m_day;
    qint64 m_dayStart = 0;
    QDate m_nextDay;
    qint64 m_nextDayStart = 0;
    int m_hour = -1;
    qint64 m_hourStart = 0;
};

// The reading of `curve` whose time is nearest to `x`, if the curve has any.
std::optional<QPointF> nearestPoint(const PlotCurve &curve, double x);

// The points of a segment worth drawing when the times `from` to `to` span `columns` pixel
// columns: in each column the lowest and the highest reading, in time order, plus the nearest
// reading beyond each end so that the line runs on to the edge. Each column then shows the full
// height of its readings, at a fraction of the points; a segment with few readings in the range
// comes back whole.
QList<QPointF> drawnPoints(const QList<QPointF> &segment, double from, double to, int columns);

// A value axis for readings from `low` to `high` (none: low > high): a little room at both ends,
// and a round step (1, 2, 2.5 or 5 times a power of ten) giving about `ticks` intervals, so
// that the labels of a low panel keep room.
struct ValueAxis {
    double low = 0;
    double high = 1;
    double step = 1;
};
ValueAxis valueAxis(double low, double high, int ticks);
