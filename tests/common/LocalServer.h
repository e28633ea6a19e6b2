#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A plain TCP listener on 127.0.0.1: answers one request with a canned response, or, when silent,
// accepts connections into its backlog and never answers. With pieceBytes, the response goes out in
// pieces of that size: one after the other, or, held, each after the first only when the test
// releases it (the rest never comes when it does not).
class LocalServer {
public:
    enum class Pieces { AtOnce, Held };

    explicit LocalServer(QByteArray response = QByteArray(), qsizetype pieceBytes = 0, Pieces pieces = Pieces::AtOnce)
        : response_(std::move(response)), pieceBytes_(pieceBytes), held_(pieces == Pieces::Held) {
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
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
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
    // Lets the next held piece go out.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            ++released_;
        }
        changed_.notify_all();
    }
    // Whether count pieces have gone out; false if not within limit, a bound for failures only.
    bool waitForSent(int count, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return sent_ >= count; });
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
            if (at > 0 && held_) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return released_ > 0 || closing_; });
                if (closing_)
                    break;
                --released_;
            }
            ::send(c, response_.constData() + at, size_t(std::min(piece, response_.size() - at)), MSG_NOSIGNAL);
            {
                const std::lock_guard lock(mutex_);
                ++sent_;
            }
            changed_.notify_all();
        }
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    QByteArray response_;
    qsizetype pieceBytes_;
    bool held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int released_ = 0;
    int sent_ = 0;
    bool closing_ = false;
    QByteArray request_;
    std::thread thread_;
};
