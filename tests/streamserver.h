#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// A server on the loopback for one kind of stream, on a thread of its own so
// that it keeps answering while the program waits for it. It serves every
// connection the same way, and stops when destroyed or after a minute at most.
class StreamServer
{
public:
    enum Kind
    {
        // Accepts the connection and never answers.
        Silent,
        // An MJPEG stream of the images, then silence with the connection open.
        MjpegThenSilence,
        // An MJPEG stream of the images, then the connection closes.
        MjpegThenClose,
        // The bytes as one file.
        File
    };

    // Images as JPEG files, or the file's bytes.
    StreamServer(Kind kind, std::vector<QByteArray> content);
    ~StreamServer();
    StreamServer(const StreamServer &) = delete;
    StreamServer &operator=(const StreamServer &) = delete;

    QString url(const QString &name) const;

private:
    void serve();
    void answer(int connection);
    bool sendAll(int connection, const QByteArray &bytes);
    void waitUntilStopped(std::chrono::milliseconds most);

    Kind kind;
    std::vector<QByteArray> content;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
