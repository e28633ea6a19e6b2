#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <cstdint>
#include <map>
#include <set>

// Serves the map page the blocks of bytes the view prepared for it ("brimfold-data://block/ID"), which
// the page fetches as ArrayBuffers: positions never pass through the web channel as text. A block
// stays until forget() drops it; an unknown one is answered "not found".
class MapDataScheme : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // An id for a block to come.
    std::uint64_t newId() { return nextId_++; }
    // Holds the bytes (shared, not copied) under the id until the page has fetched them.
    void put(std::uint64_t id, const QByteArray& bytes);
    // Drops every block but these.
    void keepOnly(const std::set<std::uint64_t>& ids);
    // Whether a block is held that the page has not fetched yet.
    bool waiting() const { return !unfetched_.empty(); }
    static QString urlOf(std::uint64_t id);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::map<std::uint64_t, QByteArray> blocks_;
    std::set<std::uint64_t> unfetched_;
    std::uint64_t nextId_ = 1;
};
