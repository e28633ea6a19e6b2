#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A plain TCP listener on 127.0.0.1: answers one request with a canned response, or, when silent,
// accepts connections into its backlog and never answers. With a pause, the response goes out in
// pieces of pieceBytes with that pause before each piece after the first.
class LocalServer {
public:
    explicit LocalServer(QByteArray response = QByteArray(), std::chrono::milliseconds pause = {},
                         qsizetype pieceBytes = 0)
        : response_(std::move(response)), pause_(pause), pieceBytes_(pieceBytes) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (!response_.isNull())
            thread_ = std::thread([this] { serveOne(); });
    }
    ~LocalServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable())
            thread_.join();
    }
    QString url(const char* scheme, const QString& target) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(port_).arg(target);
    }
    // Whether a client has connected (a silent server leaves the connection waiting in its backlog);
    // false if none came within limitMs, a bound for failures only.
    bool waitForConnection(int limitMs = 30'000) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, limitMs) == 1 && (p.revents & POLLIN);
    }
    QByteArray request() {
        if (thread_.joinable())
            thread_.join();
        return request_;
    }

private:
    void serveOne() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        char buffer[4096];
        while (!request_.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request_.append(buffer, n);
        }
        const qsizetype piece = pieceBytes_ > 0 ? pieceBytes_ : response_.size();
        for (qsizetype at = 0; at < response_.size(); at += piece) {
            if (at > 0)
                std::this_thread::sleep_for(pause_);
            ::send(c, response_.constData() + at, size_t(std::min(piece, response_.size() - at)), MSG_NOSIGNAL);
        }
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    QByteArray response_;
    std::chrono::milliseconds pause_;
    qsizetype pieceBytes_;
    QByteArray request_;
    std::thread thread_;
};
