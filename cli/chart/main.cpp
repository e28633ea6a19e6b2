// brimfold-chart: draws the chart of a saved reply offscreen for "brimfold-cli chart", which checks
// the arguments and hands them on as FILE OUT COLUMNS WIDTH HEIGHT CAP (COLUMNS comma separated, may
// be empty; CAP the most bytes of the reply to read). Exit code 0 when the picture is written, 1 on
// failure (message on stderr).

#include "ChartData.h"
#include "ChartView.h"
#include "Cli.h"
#include "LogTable.h"
#include "ReplyTable.h"

#include <QApplication>
#include <cstdio>

namespace {

QStringList chosenColumns(const QStringList& asked, const QStringList& offered) {
    if (offered.isEmpty())
        throw Exception(QStringLiteral("the reply has no numeric column to chart"));
    if (asked.isEmpty()) {
        const QStringList defaults = defaultChartColumns(offered);
        if (defaults.isEmpty())
            throw Exception(QStringLiteral("no Battery or Rssi to plot; choose with --columns from: %1")
                                .arg(offered.join(QStringLiteral(", "))));
        return defaults;
    }
    for (const QString& name : asked)
        if (!offered.contains(name, Qt::CaseInsensitive))
            throw Exception(QStringLiteral("\"%1\" is not a numeric column of the reply; it has: %2")
                                .arg(name, offered.join(QStringLiteral(", "))));
    return asked;
}

int draw(const QStringList& args) {
    bool capOk = false;
    const qlonglong cap = args.value(5).toLongLong(&capOk);
    if (args.size() != 6 || !capOk || cap <= 0)
        throw Exception(QStringLiteral("run by brimfold-cli chart, with FILE OUT COLUMNS WIDTH HEIGHT CAP"));
    setMaxReplyOption(std::int64_t(cap));
    QByteArray reply = readInput(args[0]);
    replaceNonAsciiUtf8(reply);
    ColumnList slHdr;
    auto table = std::make_shared<LogTable>();
    QString error;
    if (!buildLogTableUtf8(std::move(reply), slHdr, *table, &error))
        throw Exception(QStringLiteral("not one JSON value: %1").arg(error));
    auto data = std::make_shared<const ChartData>(*table);
    const QStringList columns = chosenColumns(args[2].split(QLatin1Char(','), Qt::SkipEmptyParts), data->columns());

    ChartView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(args[3].toInt(), args[4].toInt());
    view.show();
    view.SetTable(std::move(table), data);
    view.setColumns(columns);
    QApplication::processEvents();                                   // lays the chart out at its size
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // and drops the empty chart's axis
    if (!view.savePicture(args[1], &error))
        throw Exception(error);
    return ExitOk;
}

} // namespace

// Qt's notes about the offscreen platform are no news to the user of a command; failures are.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "brimfold-cli chart: %s\n", text.toLocal8Bit().constData());
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // a picture for a file: never a window, no display needed
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    try {
        return draw(QApplication::arguments().mid(1));
    } catch (const Exception& e) {
        std::fprintf(stderr, "brimfold-cli chart: %s\n", e.message().toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brimfold-cli chart: %s\n", e.what());
    }
    return ExitFailure;
}
