/*
 * Registers the page's data and tile schemes with the browser engine, at most once however often
 * it is called.
 */
#include "MapSchemes.h"

#include <QWebEngineUrlScheme>
#include <mutex>

namespace {
void registerOne(const QByteArray& name) {
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Marked secure and CORS-enabled, so the page's scripts may fetch blocks and tiles from these
    // schemes.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}
} // namespace

void MapSchemes::registerSchemes() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerOne(Data);
        registerOne(kTiles);
    });
}
