#pragma once

#include <QString>
#include <functional>

// The support layer shows no windows. Where it has something to tell the user (a file left open at
// the end, an open that failed), it hands caption and text to the installed sink; the GUI installs
// one that shows a message box, tests install one that records. The default writes to stderr;
// the default beep is silent.
using ReportSink = std::function<void(const QString& caption, const QString& text)>;
using BeepSink = std::function<void()>;

void reportMessage(const QString& caption, const QString& text);
void beep();

// An empty function restores the default. Safe to call from any thread.
void setReportSink(ReportSink sink);
void setBeepSink(BeepSink sink);

// Installs a report sink for the lifetime of the object and restores the default afterwards (tests).
class ScopedReportSink {
public:
    explicit ScopedReportSink(ReportSink sink) { setReportSink(std::move(sink)); }
    ~ScopedReportSink() { setReportSink({}); }
    ScopedReportSink(const ScopedReportSink&) = delete;
    ScopedReportSink& operator=(const ScopedReportSink&) = delete;
};
