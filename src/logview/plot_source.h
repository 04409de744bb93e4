#pragma once

#include "logview/plot_series.h"

#include <QString>

#include <optional>
#include <utility>

// Where the plot window reads a history too long to hold whole: the readings of any range, at the
// detail that the range's width on the screen needs. Times are the plots' milliseconds since the
// epoch (the logger's wall-clock time taken as local time).
class PlotSource {
public:
    virtual ~PlotSource() = default;

    // The curves of the readings from `from` up to `to`, with a curve's points thinned to about
    // two per bucket of `buckets` equal slices of the range (see PlotSetBuilder). Nothing, with
    // error(), when they cannot be read.
    virtual std::optional<PlotSet> read(qint64 from, qint64 to, int buckets) = 0;
    virtual QString error() const = 0;

    // The first and the last reading there is (nothing when there is none): how far zooming out and
    // panning may go.
    virtual std::optional<std::pair<qint64, qint64>> extent() = 0;

    // The window's title: what the readings are of.
    virtual QString title() const = 0;
};
