/*
 * Answers HTTP requests on the loopback from one thread, in one of four ways chosen at
 * construction. The constructor binds and listens before the thread starts, so the address is
 * valid as soon as the object exists. The thread accepts connections one after another, sends the
 * content and then closes the connection or holds it open. The destructor sets a shared flag,
 * which the waits and sends check, and joins the thread before closing the listener.
 */
#include "streamserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const auto longestLife = std::chrono::seconds(60);
// 40 ms between images makes 25 images a second at most.
const auto frameInterval = std::chrono::milliseconds(40);

// True also when the peer has hung up or the socket has an error, so the call that follows can
// still fail or read nothing.
bool readable(int socket, int timeoutMs)
{
    pollfd entry{socket, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

} // namespace

StreamServer::StreamServer(Kind kind, std::vector<QByteArray> content)
    : kind(kind), content(std::move(content))
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the system pick a free one; getsockname() then tells which,
    // so that tests running side by side do not collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A server that could not listen would make every stream test pass as "no answer".
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error(std::string("test stream server: ") + std::strerror(errno));
    port = ntohs(address.sin_port);
    // Started last, since the thread uses the listener at once.
    thread = std::thread([this] { serve(); });
}

StreamServer::~StreamServer()
{
    // The flag must come before the join, or the join would wait out the server's full life.
    stopping = true;
    thread.join();
    ::close(listener);
}

QString StreamServer::url(const QString &name) const
{
    return QString("http://127.0.0.1:%1/%2").arg(port).arg(name);
}

void StreamServer::serve()
{
    std::vector<int> heldOpen;
    const auto end = std::chrono::steady_clock::now() + longestLife;
    while (!stopping && std::chrono::steady_clock::now() < end) {
        // Short waits let the loop notice the flag within about 20 ms when nobody connects.
        if (!readable(listener, 20))
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // A peer that stops reading must not hold the server past its stop.
        const timeval sendTimeout{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        answer(connection);
        if (kind == Silent || kind == MjpegThenSilence)
            heldOpen.push_back(connection);
        else
            ::close(connection);
    }
    for (int connection : heldOpen)
        ::close(connection);
}

void StreamServer::answer(int connection)
{
    // The request is read, whatever it asks.
    if (readable(connection, 1000)) {
        char request[4096];
        [[maybe_unused]] const ssize_t ignored = ::recv(connection, request, sizeof request, 0);
    }
    if (kind == Silent)
        return;
    // This kind needs at least one element in the content; only the first is sent.
    if (kind == File) {
        sendAll(connection, "HTTP/1.0 200 OK\r\nContent-Type: video/x-msvideo\r\nContent-Length: " +
                                QByteArray::number(content.front().size()) + "\r\n\r\n" +
                                content.front());
        return;
    }
    sendAll(connection, "HTTP/1.0 200 OK\r\n"
                        "Content-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n");
    for (const QByteArray &image : content) {
        if (!sendAll(connection, "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                     QByteArray::number(image.size()) + "\r\n\r\n" + image +
                                     "\r\n"))
            return;
        waitUntilStopped(frameInterval);
    }
}

bool StreamServer::sendAll(int connection, const QByteArray &bytes)
{
    // send() may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
    // program. A stop counts as failure, which ends the stream.
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t now =
            ::send(connection, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now <= 0 || stopping)
            return false;
        sent += now;
    }
    return true;
}

void StreamServer::waitUntilStopped(std::chrono::milliseconds most)
{
    const auto end = std::chrono::steady_clock::now() + most;
    while (!stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
