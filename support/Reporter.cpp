/*
 * Keeps one process-wide report sink and one beep sink behind a single mutex. Each call copies the
 * current sink under the lock and runs the copy.
 */
#include "Reporter.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex sinkLock;
ReportSink reportSink;
BeepSink beepSink;

void reportToStderr(const QString& caption, const QString& text) {
    // Caption "Open" and text "failed" print as "Open: failed"; with an empty caption only the
    // text is printed.
    const QByteArray line = (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
}
} // namespace

void reportMessage(const QString& caption, const QString& text) {
    ReportSink sink;
    {
        const std::lock_guard guard(sinkLock);
        sink = reportSink;
    }
    // Called outside the lock, so a sink may itself report or replace the sink.
    if (sink)
        sink(caption, text);
    else
        reportToStderr(caption, text);
}

void beep() {
    BeepSink sink;
    {
        const std::lock_guard guard(sinkLock);
        sink = beepSink;
    }
    // With no beep sink installed, nothing happens.
    if (sink)
        sink();
}

void setReportSink(ReportSink sink) {
    const std::lock_guard guard(sinkLock);
    reportSink = std::move(sink);
}

void setBeepSink(BeepSink sink) {
    const std::lock_guard guard(sinkLock);
    beepSink = std::move(sink);
}
