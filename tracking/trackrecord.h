#pragma once

#include "measure/calibration.h"
#include "measure/kinematics.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <opencv2/core/types.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QIODevice;

// Where a frame stands in its run: its index (0 for the first) and its time.
struct FrameStamp
{
    std::uint32_t index = 0;
    double seconds = 0;
};

// Every tracker's result in every frame stepped, kept until it is cleared, so
// that what was tracked can be saved as a table.
class TrackRecord
{
public:
    // 64 trackers over four hours of 30 fps video, in under 1 GB of memory.
    static constexpr std::size_t defaultLimit = 30'000'000;

    // The tracker numbers an entry holds: 0 to this, less one; four million drags.
    static constexpr std::uint32_t trackerNumbers = 1u << 22;

    struct Entry
    {
        std::uint32_t tracker : 22;
        // The match in thousandths: the table gives three decimals.
        std::uint32_t matchThousandths : 10;
        std::uint32_t frame;
        // The table gives seconds to three decimals; a millisecond is all it keeps.
        std::int32_t milliseconds;
        // Not a number when the tracker did not find its object.
        cv::RotatedRect ellipse;

        bool found() const;
    };

    explicit TrackRecord(std::size_t limit = defaultLimit);

    // The entries added from now on belong to the next run: 1 for the first,
    // then 2, ...; of a video at this many frames a second (0 for none).
    void beginRun(double fileFps = 0);
    // Whether one frame's entries for this many trackers still fit.
    bool hasRoomFor(std::size_t trackers) const;
    // The entries added from now on are a frame's, which replace those the
    // run has for it already: the frame is tracked again. A frame that adds
    // none, and had none, costs nothing.
    void beginFrame(std::uint32_t frame);
    // One tracker in one frame: the ellipse drawn for it, or none, and its
    // match. A frame other than the last begins.
    void add(const FrameStamp &frame, int tracker, const std::optional<cv::RotatedRect> &ellipse,
             double match);

    // Tracker `tracker` has no entries in the frames from `frame` on that the
    // run has: they came from a tracker it no longer is.
    void dropTrackerFrom(int tracker, std::uint32_t frame);

    // The entry `add` would keep.
    static Entry entryOf(const FrameStamp &frame, int tracker,
                         const std::optional<cv::RotatedRect> &ellipse, double match);

    std::size_t size() const { return entries; }
    bool hasUnsaved() const { return entries > savedEntries; }
    // Empties the record; the runs go on counting.
    void clear();

    // Every row of the table in its order: the run, the rate of the run's
    // video, and the entry. Stops where `visit` gives false, and gives false then.
    bool forEachRow(
        const std::function<bool(std::uint32_t run, double fileFps, const Entry &)> &visit) const;

    // The whole record as CSV, by run, frame and tracker, a frame tracked more
    // than once in a run as it was last, with world columns where there is a
    // calibration. False when the device refused it.
    bool writeCsv(QIODevice &device, const Calibration *calibration = nullptr) const;
    // Writes the CSV beside `path` and puts it in place only once every byte
    // is written, so that a failed save leaves an older file whole. Returns
    // why it failed, or an empty string.
    QString save(const QString &path, const Calibration *calibration = nullptr);

private:
    static constexpr std::size_t chunkEntries = 1 << 16;

    // A frame's entries, as one tracking of it added them.
    struct FrameEntries
    {
        std::uint32_t frame;
        std::size_t first;
        std::size_t count;
    };
    struct Run
    {
        std::uint32_t number;
        double fileFps;
        std::vector<FrameEntries> frames;
        // The frames past this have no entries yet.
        std::optional<std::uint32_t> lastWithEntries;
    };

    void openFrame(std::uint32_t frame);
    void append(const Entry &entry);
    const Entry &entry(std::size_t index) const;

    std::size_t limit;
    // In large chunks, so that a long record never needs twice its size to
    // grow, and the allocator's own share stays small.
    std::vector<std::vector<Entry>> chunks;
    std::size_t entries = 0;
    std::vector<Run> runs;
    std::uint32_t currentRun = 0;
    double currentFileFps = 0;
    std::size_t savedEntries = 0;
};

// An entry's real time and, where its tracker held its object, its centre:
// in the world with a mapping, in frame pixels without.
Sample sampleOf(const TrackRecord::Entry &entry, const Calibration *calibration,
                const WorldMapping *toWorld, double fileFps);

// Writes the table as rows come, in pieces of about a megabyte, so that a
// table of any length needs little memory: the header, then each row added.
//
// With a calibration, `time_s` is real time, and each row also has the
// tracked centre in the world, its velocity and its acceleration, which need
// the frames either side: a frame's rows go out once the next frame's have come.
class TrackTableWriter
{
public:
    explicit TrackTableWriter(QIODevice &device, const Calibration *calibration = nullptr);
    // The rate of the video the rows from now on come from.
    void setFileFps(double fps) { fileFps = fps; }
    // Each gives false when the device refused what was written.
    bool add(std::uint32_t run, const TrackRecord::Entry &entry);
    // Writes what is still held.
    bool finish();

private:
    struct Row
    {
        std::uint32_t run;
        TrackRecord::Entry entry;
        // Real time; where the tracker held its object, its place in the world.
        double seconds;
        std::optional<Sample> sample;
    };
    using Frame = std::vector<Row>;

    bool flush();
    Row rowOf(std::uint32_t run, const TrackRecord::Entry &entry) const;
    void appendFrame(const Frame &frame, const Frame &before, const Frame &after);
    void appendRow(const Row &row, const Frame &before, const Frame &after);
    static std::optional<Sample> neighbourOf(const Row &row, const Frame &frame, int step);

    QIODevice &device;
    std::string text;
    std::optional<Calibration> calibration;
    std::optional<WorldMapping> toWorld;
    double fileFps = 0;
    // The frame written last, the one to write, and the one coming in.
    Frame written, held, coming;
};

static_assert(sizeof(TrackRecord::Entry) <= 32, "an hour of 64 trackers must fit in 250 MB");
