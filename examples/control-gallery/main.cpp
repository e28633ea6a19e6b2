// The control gallery: try the column list box, the pickers and the gradient panel.
//
//   control-gallery [--ini FILE] [--palette light|dark] [--screenshot FILE.png]
//
// Its state goes to control-gallery.ini beside the program unless --ini names another file.
// --screenshot draws the window (offscreen works), with a value filter pop-up open, into FILE.png
// and quits.

#include "GalleryWindow.h"
#include "IniFile.h"
#include "QVListBox.h"
#include "QVListBoxParts.h"
#include "Styles.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("control-gallery"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brimfold control gallery"));
    parser.addHelpOption();
    const QCommandLineOption iniOption(QStringLiteral("ini"), QStringLiteral("Settings file."), QStringLiteral("FILE"));
    const QCommandLineOption paletteOption(QStringLiteral("palette"), QStringLiteral("light or dark (default)."),
                                           QStringLiteral("LOOK"), QStringLiteral("dark"));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"), QStringLiteral("Save a picture and quit."),
                                        QStringLiteral("FILE"));
    parser.addOptions({iniOption, paletteOption, shotOption});
    parser.process(app);

    if (parser.isSet(iniOption))
        setIniPath(parser.value(iniOption));
    const bool light = parser.value(paletteOption) == QLatin1String("light");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(light ? QApplication::style()->standardPalette() : onyxBluePalette());

    GalleryWindow window(AppIni(), light);
    window.show();
    if (!parser.isSet(shotOption))
        return QApplication::exec();

    // A picture of the window as a user sees it, with the Status column's value filter open.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000 && !(window.windowHandle() && window.windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    TQVListBox* list = window.list();
    list->openFilterPopup(7);
    list->filterPopup()->cycle(1);
    list->filterPopup()->cycle(2);
    list->filterPopup()->cycle(2);
    list->setItemIndex(3);
    QApplication::processEvents();
    const bool saved = window.grab().save(parser.value(shotOption));
    return saved ? 0 : 1;
}
