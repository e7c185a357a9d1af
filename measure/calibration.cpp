#include "measure/calibration.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

const QStringList units = {"mm", "cm", "m", "km", "in", "ft"};
const QStringList keys = {"unit", "scale", "origin", "x_axis_deg", "plane", "recorded_fps"};

// What is wrong with a file, as the error names it.
struct Wrong
{
    QString what;
};

double numberAt(const QJsonValue &value, const QString &name)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        throw Wrong{QString("\"%1\" must be a number").arg(name)};
    return value.toDouble();
}

double positiveAt(const QJsonValue &value, const QString &name)
{
    const double number = numberAt(value, name);
    if (number <= 0)
        throw Wrong{QString("\"%1\" must be above 0").arg(name)};
    return number;
}

cv::Point2d pointAt(const QJsonValue &value, const QString &name)
{
    const QJsonArray pair = value.toArray();
    if (!value.isArray() || pair.size() != 2)
        throw Wrong{QString("\"%1\" must be a pair of numbers, [x, y]").arg(name)};
    return {numberAt(pair[0], name + "[0]"), numberAt(pair[1], name + "[1]")};
}

std::array<cv::Point2d, 4> fourPointsAt(const QJsonValue &value, const QString &name)
{
    const QJsonArray points = value.toArray();
    if (!value.isArray() || points.size() != 4)
        throw Wrong{QString("\"%1\" must hold four points").arg(name)};
    std::array<cv::Point2d, 4> four;
    for (int i = 0; i < 4; ++i)
        four[i] = pointAt(points[i], QString("%1[%2]").arg(name).arg(i));
    return four;
}

QJsonObject objectAt(const QJsonValue &value, const QString &name)
{
    if (!value.isObject())
        throw Wrong{QString("\"%1\" must be an object").arg(name)};
    return value.toObject();
}

Calibration::ScaleLine scaleOf(const QJsonObject &scale)
{
    const Calibration::ScaleLine line{pointAt(scale["from"], "scale.from"),
                                      pointAt(scale["to"], "scale.to"),
                                      positiveAt(scale["length"], "scale.length")};
    if (line.from == line.to)
        throw Wrong{"\"scale.from\" and \"scale.to\" are the same point"};
    return line;
}

Calibration::Plane planeOf(const QJsonObject &plane)
{
    const Calibration::Plane mapped{fourPointsAt(plane["image"], "plane.image"),
                                    fourPointsAt(plane["world"], "plane.world")};
    if (!spansPlane(mapped.image) || !spansPlane(mapped.world))
        throw Wrong{"three of the plane's four points lie on one line"};
    return mapped;
}

Calibration parsed(const QJsonObject &root)
{
    for (const QString &key : root.keys())
        if (!keys.contains(key))
            throw Wrong{QString("\"%1\" is not a key of a calibration").arg(key)};
    Calibration calibration;
    calibration.unit = root["unit"].toString();
    if (!units.contains(calibration.unit))
        throw Wrong{"\"unit\" must be one of " + units.join(", ")};
    if (root.contains("scale") == root.contains("plane"))
        throw Wrong{"give either \"scale\" or \"plane\""};
    if (root.contains("scale"))
        calibration.scale = scaleOf(objectAt(root["scale"], "scale"));
    else
        calibration.plane = planeOf(objectAt(root["plane"], "plane"));
    if (root.contains("origin"))
        calibration.origin = pointAt(root["origin"], "origin");
    if (root.contains("x_axis_deg"))
        calibration.xAxisDeg = numberAt(root["x_axis_deg"], "x_axis_deg");
    if (root.contains("recorded_fps"))
        calibration.recordedFps = positiveAt(root["recorded_fps"], "recorded_fps");
    return calibration;
}

QJsonArray pairOf(cv::Point2d point)
{
    return {point.x, point.y};
}

QJsonArray pointsOf(const std::array<cv::Point2d, 4> &points)
{
    QJsonArray array;
    for (const cv::Point2d &point : points)
        array.append(pairOf(point));
    return array;
}

// Image pixels, y down, to the axes' frame, y up, at the scale's units a pixel.
cv::Matx33d scaledAxes(const Calibration &calibration)
{
    const Calibration::ScaleLine &line = *calibration.scale;
    const double perPixel = line.length / cv::norm(line.to - line.from);
    const double angle = calibration.xAxisDeg * CV_PI / 180;
    const double c = std::cos(angle) * perPixel, s = std::sin(angle) * perPixel;
    const cv::Point2d o = calibration.origin;
    // x = c dx - s dy, y = -s dx - c dy, with d = pixel - origin.
    return {c, -s, -c * o.x + s * o.y, -s, -c, s * o.x + c * o.y, 0, 0, 1};
}

cv::Matx33d planeMapping(const Calibration::Plane &plane)
{
    std::vector<cv::Point2f> image, world;
    for (int i = 0; i < 4; ++i) {
        image.emplace_back(plane.image[i]);
        world.emplace_back(plane.world[i]);
    }
    return cv::Matx33d(cv::getPerspectiveTransform(image, world));
}

} // namespace

WorldMapping::WorldMapping(const Calibration &calibration)
    : toWorld(calibration.plane ? planeMapping(*calibration.plane) : scaledAxes(calibration))
{
}

cv::Point2d WorldMapping::operator()(cv::Point2d pixel) const
{
    const cv::Vec3d mapped = toWorld * cv::Vec3d(pixel.x, pixel.y, 1);
    return {mapped[0] / mapped[2], mapped[1] / mapped[2]};
}

double realSeconds(const Calibration &calibration, double seconds, double fileFps)
{
    return calibration.recordedFps && fileFps > 0 ? seconds * fileFps / *calibration.recordedFps
                                                  : seconds;
}

std::optional<Calibration> calibrationOf(const QByteArray &json, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error =
            QString("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    try {
        return parsed(document.object());
    } catch (const Wrong &wrong) {
        error = wrong.what;
        return std::nullopt;
    }
}

std::optional<std::pair<double, QString>> lengthOf(const QString &text)
{
    static const QRegularExpression length("^\\s*([0-9]*\\.?[0-9]+)\\s*(" + units.join('|') +
                                           ")\\s*$");
    const QRegularExpressionMatch match = length.match(text);
    if (!match.hasMatch() || match.captured(1).toDouble() <= 0)
        return std::nullopt;
    return std::make_pair(match.captured(1).toDouble(), match.captured(2));
}

std::optional<std::pair<std::array<cv::Point2d, 4>, QString>> planePointsOf(const QString &text)
{
    const QString number = "(-?[0-9]*\\.?[0-9]+)";
    const QString point = "\\s*" + number + "\\s+" + number + "\\s*";
    static const QRegularExpression points("^" + point + "," + point + "," + point + "," + point +
                                           "(" + units.join('|') + ")\\s*$");
    const QRegularExpressionMatch match = points.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    std::array<cv::Point2d, 4> four;
    for (int i = 0; i < 4; ++i)
        four[i] = {match.captured(1 + 2 * i).toDouble(), match.captured(2 + 2 * i).toDouble()};
    return std::make_pair(four, match.captured(9));
}

bool spansPlane(const std::array<cv::Point2d, 4> &points)
{
    for (int skipped = 0; skipped < 4; ++skipped) {
        std::vector<cv::Point2d> three;
        for (int i = 0; i < 4; ++i)
            if (i != skipped)
                three.push_back(points[i]);
        const cv::Point2d a = three[1] - three[0], b = three[2] - three[0];
        if (std::abs(a.cross(b)) <= 1e-9 * (a.dot(a) + b.dot(b)))
            return false;
    }
    return true;
}

std::optional<Calibration> readCalibration(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    return calibrationOf(file.readAll(), error);
}

QByteArray calibrationJson(const Calibration &calibration)
{
    QJsonObject root{{"unit", calibration.unit}};
    if (calibration.scale)
        root["scale"] = QJsonObject{{"from", pairOf(calibration.scale->from)},
                                    {"to", pairOf(calibration.scale->to)},
                                    {"length", calibration.scale->length}};
    if (calibration.plane)
        root["plane"] = QJsonObject{{"image", pointsOf(calibration.plane->image)},
                                    {"world", pointsOf(calibration.plane->world)}};
    root["origin"] = pairOf(calibration.origin);
    root["x_axis_deg"] = calibration.xAxisDeg;
    if (calibration.recordedFps)
        root["recorded_fps"] = *calibration.recordedFps;
    return QJsonDocument(root).toJson();
}
