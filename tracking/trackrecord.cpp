/*
 * Keeps each tracker's result per frame in memory and turns the record into CSV. add packs a
 * result into an Entry and appends it to fixed-size chunks, while the runs hold only index ranges
 * into those chunks. Stored entries are not overwritten: tracking a frame again, or dropping a
 * tracker, appends a newer range for the same frame, and forEachRow sorts the ranges and visits
 * just the last one of a frame. writeCsv passes those rows to TrackTableWriter, which with a
 * calibration holds back two frames, because motion is worked out from both neighbours, and which
 * must be ended with finish.
 */
#include "tracking/trackrecord.h"

#include "tracking/atomicsave.h"

#include <QIODevice>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {

const char csvHeader[] =
    "run,tracker,frame,time_s,found,centre_x,centre_y,width,height,angle_deg,match";
// The order must match the values appendRow writes. A unit of mm gives x_mm, vx_mm_s and ax_mm_s2.
const char *const worldColumns[] = {"x_", "y_", "vx_", "vy_", "ax_", "ay_"};
const char *const worldPer[] = {"", "", "_s", "_s", "_s2", "_s2"};
// Written to the device in pieces of about this size.
const std::size_t csvChunkBytes = 1 << 20;

std::int32_t toMilliseconds(double seconds)
{
    const double milliseconds = std::round(seconds * 1000);
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined.
    return std::int32_t(std::clamp<double>(milliseconds, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

// found() tests the centre's x, so that field must stay NaN here.
const cv::RotatedRect nothingFound(cv::Point2f(NAN, NAN), cv::Size2f(NAN, NAN), NAN);

// std::to_chars writes no locale's separators, whatever the user's locale.
void appendInteger(std::string &out, std::uint64_t value)
{
    char digits[24];
    out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

// Thousandths as a decimal number with three decimals.
void appendThousandths(std::string &out, std::int64_t thousandths)
{
    // The sign goes out on its own because the whole part may be zero: -5 gives -0.005.
    if (thousandths < 0)
        out += '-';
    const std::uint64_t magnitude = std::abs(thousandths);
    appendInteger(out, magnitude / 1000);
    const char fraction[] = {'.', char('0' + magnitude / 100 % 10), char('0' + magnitude / 10 % 10),
                             char('0' + magnitude % 10)};
    out.append(fraction, sizeof fraction);
}

// Two decimals; a value that rounds to zero is written without a sign.
void appendGeometry(std::string &out, float value)
{
    char text[64];
    const char *begin = text;
    const char *end =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 2).ptr;
    // -0.004 is formatted as -0.00, so begin moves past the sign; -0.25 contains other digits and
    // keeps it.
    if (std::all_of(begin, end, [](char c) { return c == '-' || c == '0' || c == '.'; }))
        begin += text[0] == '-';
    out.append(begin, end);
}

// Seven significant digits: a world value may be in kilometres or millimetres.
void appendWorld(std::string &out, const std::optional<double> &value)
{
    // The comma comes even without a value, so that an empty field still holds its column.
    out += ',';
    if (!value)
        return;
    char text[64];
    out.append(
        text,
        std::to_chars(std::begin(text), std::end(text), *value, std::chars_format::general, 7).ptr);
}

std::string headerOf(const Calibration *calibration)
{
    std::string header = csvHeader;
    for (int i = 0; calibration && i < 6; ++i)
        header +=
            std::string(",") + worldColumns[i] + calibration->unit.toStdString() + worldPer[i];
    return header + '\n';
}

// The row's fields up to its match, with its time in milliseconds.
void appendEntry(std::string &out, std::uint32_t run, const TrackRecord::Entry &entry,
                 std::int64_t milliseconds)
{
    appendInteger(out, run);
    out += ',';
    appendInteger(out, entry.tracker);
    out += ',';
    appendInteger(out, entry.frame);
    out += ',';
    appendThousandths(out, milliseconds);
    if (!entry.found()) {
        // After the 0 come five empty ellipse fields; the last comma leads to the match.
        out += ",0,,,,,,";
    } else {
        out += ",1";
        const cv::RotatedRect &ellipse = entry.ellipse;
        for (float value : {ellipse.center.x, ellipse.center.y, ellipse.size.width,
                            ellipse.size.height, ellipse.angle}) {
            out += ',';
            appendGeometry(out, value);
        }
        out += ',';
    }
    appendThousandths(out, entry.matchThousandths);
}

// A short write counts as a refusal, as does the -1 that QIODevice gives on an error.
bool writeAll(QIODevice &device, const std::string &text)
{
    return device.write(text.data(), qint64(text.size())) == qint64(text.size());
}

} // namespace

bool TrackRecord::Entry::found() const
{
    return !std::isnan(ellipse.center.x);
}

TrackRecord::TrackRecord(std::size_t limit) : limit(limit) {}

// Only notes the run. openFrame creates it with its first frame, so a run without entries gives no
// rows but still uses up its number.
void TrackRecord::beginRun(double fileFps)
{
    ++currentRun;
    currentFileFps = fileFps;
}

// The count includes entries that newer ones have replaced, so tracking frames again uses up room.
// add does not check the limit itself.
bool TrackRecord::hasRoomFor(std::size_t trackers) const
{
    return entries + trackers <= limit;
}

void TrackRecord::beginFrame(std::uint32_t frame)
{
    // With entries up to frame 10, frame 7 gets a new range at once, which replaces the old one
    // even if nothing is added to it. Frame 11 has nothing to replace and waits for add to open
    // it.
    const bool mayHaveEntries = !runs.empty() && runs.back().number == currentRun &&
                                runs.back().lastWithEntries &&
                                frame <= *runs.back().lastWithEntries;
    if (mayHaveEntries)
        openFrame(frame);
}

// The new range starts at the index the next appended entry will get. A run is given a frame as
// soon as it is made, so add can call back() on its frames.
void TrackRecord::openFrame(std::uint32_t frame)
{
    if (runs.empty() || runs.back().number != currentRun)
        runs.push_back({currentRun, currentFileFps, {}, std::nullopt});
    runs.back().frames.push_back({frame, entries, 0});
}

void TrackRecord::add(const FrameStamp &frame, int tracker,
                      const std::optional<cv::RotatedRect> &ellipse, double match)
{
    if (runs.empty() || runs.back().number != currentRun ||
        runs.back().frames.back().frame != frame.index)
        openFrame(frame.index);
    Run &run = runs.back();
    // A jump back must not lower this, or beginFrame would take later frames that have entries for
    // new ones.
    run.lastWithEntries = std::max(run.lastWithEntries.value_or(0), frame.index);
    append(entryOf(frame, tracker, ellipse, match));
}

// Needs an open frame. Only the newest range grows, which keeps a frame's entries contiguous.
void TrackRecord::append(const Entry &entry)
{
    ++runs.back().frames.back().count;
    // True for an empty record and each time the last chunk is full, at 65536, 131072 and so on.
    // This relies on clear resetting the chunks and the count together.
    if (entries % chunkEntries == 0) {
        chunks.emplace_back();
        chunks.back().reserve(chunkEntries);
    }
    chunks.back().push_back(entry);
    ++entries;
}

// A frame's entries as they were last added, less the tracker's, are added
// again: a frame's last entries are the ones it has.
void TrackRecord::dropTrackerFrom(int tracker, std::uint32_t frame)
{
    if (runs.empty() || runs.back().number != currentRun)
        return;
    // Later ranges overwrite earlier ones, leaving the newest for each frame. They are copied
    // because openFrame grows the vector they come from.
    std::map<std::uint32_t, FrameEntries> latest;
    for (const FrameEntries &entries : runs.back().frames)
        if (entries.frame >= frame)
            latest[entries.frame] = entries;
    for (const auto &[index, frameEntries] : latest) {
        std::vector<Entry> kept;
        for (std::size_t e = 0; e < frameEntries.count; ++e) {
            const Entry &entryKept = entry(frameEntries.first + e);
            if (int(entryKept.tracker) != tracker)
                kept.push_back(entryKept);
        }
        // The tracker was not in this frame, so its range stands and no room is spent on a copy.
        if (kept.size() == frameEntries.count)
            continue;
        // If no entry is kept, the range stays empty and still hides the older one.
        openFrame(index);
        for (const Entry &entry : kept)
            append(entry);
    }
}

TrackRecord::Entry TrackRecord::entryOf(const FrameStamp &frame, int tracker,
                                        const std::optional<cv::RotatedRect> &ellipse, double match)
{
    // Clamping bounds the result to 0 to 1000, which fits the 10-bit field; 0.8764 becomes 876.
    const auto thousandths = std::uint32_t(std::lround(std::clamp(match, 0.0, 1.0) * 1000));
    return {std::uint32_t(tracker) % trackerNumbers, thousandths, frame.index,
            toMilliseconds(frame.seconds), ellipse.value_or(nothingFound)};
}

// The current run's number and rate stay, so entries added next without beginRun open a run under
// the same number.
void TrackRecord::clear()
{
    chunks.clear();
    entries = 0;
    runs.clear();
    savedEntries = 0;
}

const TrackRecord::Entry &TrackRecord::entry(std::size_t index) const
{
    // Index 70000 is entry 4464 of chunk 1, since a chunk is filled to 65536 before the next
    // begins.
    return chunks[index / chunkEntries][index % chunkEntries];
}

// A frame's entries go in in the tracker list's order, which is the order the
// trackers were made; frames go in as they are shown, which a jump puts out of order.
bool TrackRecord::forEachRow(
    const std::function<bool(std::uint32_t run, double fileFps, const Entry &)> &visit) const
{
    for (const Run &run : runs) {
        // Sorted as a copy, since add relies on the record's last range being the one opened last.
        std::vector<FrameEntries> frames = run.frames;
        // Stability keeps ranges of the same frame in the order they were made, so the last of
        // them is the newest.
        std::stable_sort(
            frames.begin(), frames.end(),
            [](const FrameEntries &a, const FrameEntries &b) { return a.frame < b.frame; });
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Of ranges for frames 4, 5 and 5, the first 5 is skipped. If the second is empty,
            // frame 5 gives no rows.
            const bool trackedAgain =
                i + 1 < frames.size() && frames[i + 1].frame == frames[i].frame;
            for (std::size_t e = 0; !trackedAgain && e < frames[i].count; ++e)
                if (!visit(run.number, run.fileFps, entry(frames[i].first + e)))
                    return false;
        }
    }
    return true;
}

bool TrackRecord::writeCsv(QIODevice &device, const Calibration *calibration) const
{
    TrackTableWriter writer(device, calibration);
    // The rate is set before each add because rowOf uses it there. After a refusal finish is not
    // called.
    return forEachRow([&](std::uint32_t run, double fileFps, const Entry &row) {
               writer.setFileFps(fileFps);
               return writer.add(run, row);
           }) &&
           writer.finish();
}

// For an entry that was not found the place is worked out from NaN, so check found() before using
// it.
Sample sampleOf(const TrackRecord::Entry &entry, const Calibration *calibration,
                const WorldMapping *toWorld, double fileFps)
{
    const double own = entry.milliseconds / 1000.0;
    const cv::Point2d pixel(entry.ellipse.center);
    const cv::Point2d place = toWorld ? (*toWorld)(pixel) : pixel;
    return {calibration ? realSeconds(*calibration, own, fileFps) : own, place.x, place.y};
}

// The header waits in the buffer for the first flush, so a table without rows still gets it from
// finish.
TrackTableWriter::TrackTableWriter(QIODevice &device, const Calibration *calibration)
    : device(device), text(headerOf(calibration))
{
    if (calibration) {
        this->calibration = *calibration;
        toWorld.emplace(*calibration);
    }
    text.reserve(csvChunkBytes + 256);
}

// With a calibration, rows must come grouped by run and frame, with frames ascending, as
// forEachRow gives them.
bool TrackTableWriter::add(std::uint32_t run, const TrackRecord::Entry &entry)
{
    if (!calibration) {
        appendEntry(text, run, entry, entry.milliseconds);
        text += '\n';
    } else {
        const bool frameDone = !coming.empty() && (coming.front().run != run ||
                                                   coming.front().entry.frame != entry.frame);
        // When the first row of frame 9 arrives, written holds 6, held 7 and coming 8. Frame 7 is
        // written between its neighbours, then the frames move along one place, leaving coming
        // empty for 9. Shifting first would lose frame 6.
        if (frameDone) {
            appendFrame(held, written, coming);
            written = std::exchange(held, std::exchange(coming, {}));
        }
        coming.push_back(rowOf(run, entry));
    }
    return text.size() < csvChunkBytes || flush();
}

bool TrackTableWriter::finish()
{
    // The held frame still has a frame after it; the last one has none. Without a calibration all
    // three are empty and only the buffer goes out.
    appendFrame(held, written, coming);
    appendFrame(coming, held, {});
    written.clear(), held.clear(), coming.clear();
    return flush();
}

bool TrackTableWriter::flush()
{
    const bool accepted = writeAll(device, text);
    text.clear();
    return accepted;
}

// Needs a calibration, with which toWorld is set too. The time is kept even when nothing was
// found, because the row shows it anyway.
TrackTableWriter::Row TrackTableWriter::rowOf(std::uint32_t run,
                                              const TrackRecord::Entry &entry) const
{
    const Sample sample = sampleOf(entry, &*calibration, &*toWorld, fileFps);
    return {run, entry, sample.seconds,
            entry.found() ? std::optional<Sample>(sample) : std::nullopt};
}

void TrackTableWriter::appendFrame(const Frame &frame, const Frame &before, const Frame &after)
{
    for (const Row &row : frame)
        appendRow(row, before, after);
}

// The tracker's sample in the frame next to the row's, if that frame is the
// neighbour and the tracker held its object there.
std::optional<Sample> TrackTableWriter::neighbourOf(const Row &row, const Frame &frame, int step)
{
    // Signed 64-bit arithmetic makes the frame before 0 come out as -1, which matches no frame,
    // where unsigned would wrap round.
    if (frame.empty() || frame.front().run != row.run ||
        std::int64_t(frame.front().entry.frame) != std::int64_t(row.entry.frame) + step)
        return std::nullopt;
    // This may itself be empty, when the tracker was in that frame but did not find its object.
    for (const Row &other : frame)
        if (other.entry.tracker == row.entry.tracker)
            return other.sample;
    return std::nullopt;
}

void TrackTableWriter::appendRow(const Row &row, const Frame &before, const Frame &after)
{
    appendEntry(text, row.run, row.entry, std::llround(row.seconds * 1000));
    Motion motion;
    if (row.sample)
        motion = motionAt(neighbourOf(row, before, -1), *row.sample, neighbourOf(row, after, 1));
    for (const std::optional<double> &value :
         {row.sample ? std::optional<double>(row.sample->x) : std::nullopt,
          row.sample ? std::optional<double>(row.sample->y) : std::nullopt, motion.vx, motion.vy,
          motion.ax, motion.ay})
        appendWorld(text, value);
    text += '\n';
}

QString TrackRecord::save(const QString &path, const Calibration *calibration)
{
    const QString failure =
        saveAtomically(path, [=](QIODevice &device) { return writeCsv(device, calibration); });
    // Only a successful save moves the mark, so hasUnsaved stays true after a failure.
    if (failure.isEmpty())
        savedEntries = entries;
    return failure;
}
