/*
 * Draws the tracks held in the shared `trackRecord` as curves over time, and lets the user go to a
 * frame or export the data. A timer compares the record's size, the frame shown and the
 * calibration with those last plotted; a difference leads to refresh(), which rebuilds `series`
 * and hands on to plotSeries(), which draws the curves and places the cursor. Choosing another
 * quantity redraws from `series` without reading the record. Clicks and the CSV export work from
 * `series` too, so they see the record as it was at the last refresh.
 */
#include "plots/plotswindow.h"

#include "tracking/atomicsave.h"
#include "tracking/trackingstate.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <qwt_legend.h>
#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_plot_renderer.h>
#include <utility>

namespace {

// Often enough to follow a video; a long record, which takes longer to plot,
// is plotted again only after this many times what the last plotting took,
// so that plotting never takes more than a small share of the video's time.
const int refreshEveryMs = 500;
const int restAfterPlotting = 40;
// The exported picture, in millimetres.
const QSizeF exportSize(240, 150);

// A calibration changed after tracking changes every value plotted.
QByteArray calibrationNow()
{
    // Compared as JSON bytes, empty without a calibration, so one comparison covers both a new
    // calibration and changed values.
    return calibration ? calibrationJson(*calibration) : QByteArray();
}

QString number(const std::optional<double> &value)
{
    // At most seven significant digits, so 1234.56789 gives 1234.568; a missing value gives an
    // empty field, not a zero.
    return value ? QString::number(*value, 'g', 7) : QString();
}

} // namespace

PlotsWindow::PlotsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), quantities(new QComboBox), plot(new QwtPlot),
      cursor(new QwtPlotMarker)
{
    setWindowTitle("Plots");
    // The entries stand in the order of Quantity, whose values serve as indices here, in valueOf()
    // and in axisTitle(): a new quantity needs the same place in all of them. They are added
    // before the box's signal is connected, so filling it plots nothing.
    quantities->addItems({"x", "y", "vx", "vy", "speed"});
    auto *exportButton = new QPushButton("Export\u2026");
    auto *bar = new QHBoxLayout;
    bar->addWidget(quantities);
    bar->addStretch();
    bar->addWidget(exportButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(plot);
    plot->setCanvasBackground(Qt::white);
    plot->insertLegend(new QwtLegend, QwtPlot::RightLegend);
    (new QwtPlotGrid)->attach(plot);
    cursor->setLineStyle(QwtPlotMarker::VLine);
    cursor->setLinePen(Qt::black, 1, Qt::DashLine);
    cursor->attach(plot);
    plot->setAxisTitle(QwtPlot::xBottom, "time (s)");
    auto *picker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand,
                                     QwtPicker::AlwaysOff, plot->canvas());
    // A click selects one point, handed over in axis coordinates, so its x is already a time in
    // seconds.
    picker->setStateMachine(new QwtPickerClickPointMachine);
    connect(picker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this,
            [this](const QPointF &point) { goToNearest(point.x()); });
    connect(quantities, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { plotSeries(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { askWhereToExport(); });
    connect(&poll, &QTimer::timeout, this, [this] {
        const std::optional<std::uint32_t> shown = frameShown ? frameShown() : std::nullopt;
        // The rest grows with the work: a plotting of 100 ms is followed by at least 4 s without
        // one, while after one of 5 ms the next tick may plot again. Nothing is plotted while the
        // window is hidden.
        if (isVisible() && sincePlotted.hasExpired(restAfterPlotting * plottingMs) &&
            (trackRecord.size() != plottedEntries || shown != plottedFrame ||
             calibrationNow() != plottedCalibration))
            refresh();
    });
    sincePlotted.start();
    poll.start(refreshEveryMs);
    resize(720, 420);
}

void PlotsWindow::showPlot(Quantity quantity)
{
    // A changed index redraws at once through its signal, but from the old `series`; the refresh()
    // below is still needed to read what was recorded while the window was hidden.
    quantities->setCurrentIndex(int(quantity));
    QWidget::show();
    raise();
    refresh();
}

void PlotsWindow::refresh()
{
    // Started here to measure this plotting, and again at the end so that the rest counts from
    // when it finished.
    sincePlotted.start();
    series = trackSeries(trackRecord, calibration ? &*calibration : nullptr);
    plottedEntries = trackRecord.size();
    plottedCalibration = calibrationNow();
    plotSeries();
    plottingMs = sincePlotted.elapsed();
    sincePlotted.start();
}

// Tracker 1 gets hue 138, tracker 2 hue 275, and tracker 3, past the full circle, 413 - 360 = 53.
QColor PlotsWindow::colourOf(int tracker)
{
    // The golden angle keeps neighbouring numbers apart.
    return QColor::fromHsv(int(std::lround(tracker * 137.508)) % 360, 230, 210);
}

std::optional<double> PlotsWindow::valueOf(const SeriesPoint &point) const
{
    switch (Quantity(quantities->currentIndex())) {
    case Quantity::X:
        return point.x;
    case Quantity::Y:
        return point.y;
    case Quantity::Vx:
        return point.vx;
    case Quantity::Vy:
        return point.vy;
    case Quantity::Speed:
        return point.speed;
    }
    // Reached when the index matches no Quantity, such as -1 for a box with nothing chosen.
    return std::nullopt;
}

QString PlotsWindow::axisTitle() const
{
    const QString unit = calibration ? calibration->unit : "px";
    const QString names[] = {"x (%1)", calibration ? "y (%1)" : "y (%1, downwards)", "vx (%1/s)",
                             calibration ? "vy (%1/s)" : "vy (%1/s, downwards)", "speed (%1/s)"};
    return names[quantities->currentIndex()].arg(unit);
}

// A gap in a tracker's points, where it had lost its object, splits its curve.
void PlotsWindow::plotSeries()
{
    // Removes and deletes the curves alone; the grid and the cursor are items of other types and
    // stay attached.
    plot->detachItems(QwtPlotItem::Rtti_PlotCurve);
    for (const auto &[tracker, points] : series) {
        QVector<QPointF> run;
        bool named = false;
        // Makes one curve of the points gathered so far. Values on frames 1, 2 and 4 with none on
        // 3 give two curves, the second without a legend entry. `tracker` is copied by name
        // because a lambda could not capture a structured binding before C++20.
        const auto endRun = [&, tracker = tracker] {
            if (run.isEmpty())
                return;
            auto *curve = new QwtPlotCurve(QString("Tracker %1").arg(tracker));
            // The legend names each tracker once, however many gaps it has.
            curve->setItemAttribute(QwtPlotItem::Legend, !std::exchange(named, true));
            curve->setLegendAttribute(QwtPlotCurve::LegendShowLine);
            curve->setPen(colourOf(tracker), 2);
            curve->setRenderHint(QwtPlotItem::RenderAntialiased);
            curve->setSamples(run);
            curve->attach(plot);
            run.clear();
        };
        for (const SeriesPoint &point : points) {
            const std::optional<double> value = valueOf(point);
            if (value)
                run.append({point.seconds, *value});
            else
                endRun();
        }
        // The last run has no gap after it that would end it.
        endRun();
    }
    plot->setAxisTitle(QwtPlot::yLeft, axisTitle());
    placeCursor();
    plot->replot();
}

void PlotsWindow::placeCursor()
{
    // Remembered even if no point matches, or the timer would find a difference at each tick. Lost
    // frames have points with a time as well, so the cursor shows there; it stays hidden for a
    // frame that has no point.
    plottedFrame = frameShown ? frameShown() : std::nullopt;
    cursor->setVisible(false);
    for (const auto &entry : series)
        for (const SeriesPoint &point : entry.second)
            if (plottedFrame && point.frame == *plottedFrame) {
                cursor->setXValue(point.seconds);
                cursor->setVisible(true);
                return;
            }
}

void PlotsWindow::goToNearest(double seconds)
{
    // Points of lost frames count too. On a tie the first one found is kept, since only a smaller
    // distance replaces it.
    std::optional<SeriesPoint> nearest;
    for (const auto &entry : series)
        for (const SeriesPoint &point : entry.second)
            if (!nearest ||
                std::abs(point.seconds - seconds) < std::abs(nearest->seconds - seconds))
                nearest = point;
    if (nearest && goToFrame)
        goToFrame(nearest->frame);
}

void PlotsWindow::askWhereToExport()
{
    auto *dialog = new QFileDialog(this, "Export Plot");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({"PNG images (*.png)", "SVG drawings (*.svg)", "CSV files (*.csv)"});
    dialog->setDefaultSuffix("png");
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        // For "PNG images (*.png)" the part after "*." is "png)", cut to "png"; this holds only
        // for suffixes of three letters.
        dialog->setDefaultSuffix(filter.section("*.", 1).left(3));
    });
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        const QString failure = exportTo(path);
        if (!failure.isEmpty())
            QMessageBox::warning(this, QString(), "The plot could not be exported.\n" + failure);
    });
    // Returns at once, so the path arrives later through fileSelected, and the dialog deletes
    // itself when closed.
    dialog->open();
}

QString PlotsWindow::exportTo(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "png" || suffix == "svg") {
        QwtPlotRenderer().renderDocument(plot, path, suffix, exportSize);
        // The renderer returns no result, so the outcome is read from the size of the file at the
        // path.
        return QFileInfo(path).size() > 0 ? QString() : "nothing was written to " + path;
    }
    // Any other suffix, or none, leads to CSV, with all quantities whatever the box shows.
    const QString unit = calibration ? calibration->unit : "px";
    QString text = QString("tracker,frame,time_s,x_%1,y_%1,vx_%1_s,vy_%1_s,speed_%1_s\n").arg(unit);
    // A lost frame keeps its row with empty fields, as in "2,57,1.900,,,,,".
    for (const auto &[tracker, points] : series)
        for (const SeriesPoint &point : points)
            text += QString("%1,%2,%3,%4,%5,%6,%7,%8\n")
                        .arg(tracker)
                        .arg(point.frame)
                        .arg(point.seconds, 0, 'f', 3)
                        .arg(number(point.x), number(point.y), number(point.vx), number(point.vy),
                             number(point.speed));
    const QByteArray bytes = text.toUtf8();
    // write() may take fewer bytes than given, or return -1 on an error; both count as failure.
    return saveAtomically(
        path, [&bytes](QIODevice &device) { return device.write(bytes) == bytes.size(); });
}
