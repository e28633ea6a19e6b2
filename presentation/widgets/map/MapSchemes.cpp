#include "MapSchemes.h"

#include <QWebEngineUrlScheme>
#include <mutex>

namespace {
void RegisterOne(const QByteArray& name) {
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}
} // namespace

void MapSchemes::Register() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterOne(Data);
        RegisterOne(Tiles);
    });
}
