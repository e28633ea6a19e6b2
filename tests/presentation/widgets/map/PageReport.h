#pragma once

#include "MapView.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// Everything the map page shows, in detail, once it has applied every update sent to it: the summary
// of MapView::rendered() plus "points" ([lat, lon, title] each; the titles are the model's, as the page
// fetches a light point's title only when it shows it), "path" ([lat, lon] each), "trackWeight",
// "iconElements" (default or coloured marker icons), "iconTitles" (the title each icon shows on
// hover), "titleAttributes" (of every element that has one), "markupElements" (elements of the map
// that no map part makes), "rows" (each marker's table row), "colours" (each marker's drawn colour,
// "" when not coloured), "legend" ({column, min, max} texts as shown, or empty), "ringed" (marker
// indices), "start" and "end" ([lat, lon] of their flags, or empty), "arrows" (direction arrows
// drawn on the track), "scaleBar" (the scale's text) and "attribution" (the tiles' attribution as shown).
// The page itself knows no such report: map-report.js, the tests' own, is run in it each time.
inline QJsonObject PageReport(MapView& view, int timeoutMs = 10'000) {
    static const QString script = [] {
        QFile f(QStringLiteral(BRIMFOLD_MAP_REPORT_JS));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << BRIMFOLD_MAP_REPORT_JS;
        return QString::fromUtf8(f.readAll());
    }();
    // null until the page has applied the last update sent.
    const QString call = script + QStringLiteral("\n(function (ns) { return (ns.state.seq || 0) >= %1 ? ns.report() "
                                                 ": null; })(window.brimfoldMap);")
                                      .arg(view.sentSequence());
    // Shared with the answer, which may come after a failed wait.
    struct Answer {
        bool asked = false;
        std::optional<QString> json;
    };
    auto answer = std::make_shared<Answer>();
    const bool ok = QTest::qWaitFor(
        [&] {
            if (answer->json)
                return true;
            if (!answer->asked && view.isPageReady()) {
                answer->asked = true;
                view.webView()->page()->runJavaScript(call, [answer](const QVariant& v) {
                    answer->asked = false;
                    if (v.typeId() == QMetaType::QString)
                        answer->json = v.toString();
                });
            }
            return false;
        },
        timeoutMs);
    EXPECT_TRUE(ok) << "the page did not answer";
    if (!ok)
        return {};
    QJsonObject detail = QJsonDocument::fromJson(answer->json->toUtf8()).object();
    // The page holds no titles of light points: the model's.
    QJsonArray points = detail.value(QStringLiteral("points")).toArray();
    const auto& markers = view.model().Markers();
    for (qsizetype i = 0; i < points.size() && std::size_t(i) < markers.size(); ++i) {
        QJsonArray p = points[i].toArray();
        if (p.size() == 2)
            p.append(view.model().titleOf(std::size_t(i)));
        points[i] = p;
    }
    detail.insert(QStringLiteral("points"), points);
    return detail;
}
