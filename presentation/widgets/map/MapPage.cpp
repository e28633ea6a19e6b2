/*
 * Builds the map tab: a bar with a column to colour positions by, a fit-track button, a map source
 * choice and a tile cache emptying button, above the map view. The colour and source choices go to
 * the view and, when there are settings, into them; a failure to store is only logged. After a
 * cache emptying a status note shows, and a numbered delayed clear removes it unless a later
 * status took its place.
 */
#include "MapPage.h"

#include "Exceptions.h"
#include "IniFile.h"
#include "MapView.h"
#include "MarkerColours.h"
#include "TileSchemeHandler.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

namespace {
const QString Section = QStringLiteral("Map");
const QString kColourKey = QStringLiteral("ColourBy");
} // namespace

MapPage::MapPage(IniFile* settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    // Runs on a single-shot timer whose context is this page, so a pending function is dropped if
    // the page is deleted first.
    delay_ = [this](std::chrono::milliseconds time, std::function<void()> function) {
        QTimer::singleShot(time, this, std::move(function));
    };
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    bar->setSpacing(6);
    auto* label = new QLabel(tr("Colour by"), this);
    colourBy_ = new QComboBox(this);
    colourBy_->setObjectName(QStringLiteral("cbColourBy"));
    colourBy_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    colourBy_->setToolTip(tr("Colours the positions by a column: its lowest value dark purple, its highest "
                             "yellow, a position without a value grey"));
    label->setBuddy(colourBy_);
    fitTrack_ = new QPushButton(tr("Fit track"), this);
    fitTrack_->setObjectName(QStringLiteral("btnFitTrack"));
    fitTrack_->setToolTip(tr("Shows the whole track"));
    bar->addWidget(label);
    bar->addWidget(colourBy_);
    bar->addSpacing(12);
    bar->addWidget(fitTrack_);

    map_ = new MapView(settings, this); // the browser starts when the page is first shown
    map_->setObjectName(QStringLiteral("WebGMaps1"));
    // Needs map_ for the sources and the tile handler, so it is added after the view is made.
    addSourceChoice(bar);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(map_, 1);

    // Filled now and again each time the view's colour columns change.
    refillColourBy();
    connect(map_, &MapView::colourColumnsChanged, this, &MapPage::refillColourBy);
    connect(colourBy_, &QComboBox::activated, this, &MapPage::onColourChosen);
    connect(fitTrack_, &QPushButton::clicked, map_, &MapView::fitTrack);
}

void MapPage::refillColourBy() {
    std::optional<QString> kept;
    // Read only when the key exists, so a stored empty value (None) stays apart from never having
    // chosen.
    if (settings_ && settings_->valueExists(Section, kColourKey))
        kept = settings_->readString(Section, kColourKey, QString());
    const QStringList columns = map_->colourColumns();
    const QString chosen = chooseColourColumn(columns, kept);

    // Keeps the combo box's signals quiet while it is refilled; the view is given the choice
    // directly below.
    const QSignalBlocker quiet(colourBy_);
    colourBy_->clear();
    colourBy_->addItem(tr("None"), QString());
    for (const QString& column : columns)
        colourBy_->addItem(column, column);
    // findData gives -1 for a column not listed, and then None at index 0 is shown.
    colourBy_->setCurrentIndex(std::max(0, colourBy_->findData(chosen)));
    colourBy_->setEnabled(!columns.isEmpty());
    map_->setColourColumn(chosen);
}

void MapPage::onColourChosen(int index) {
    // Item data is the column name, empty for None.
    const QString column = colourBy_->itemData(index).toString();
    map_->setColourColumn(column);
    if (!settings_)
        return;
    try {
        // A failed write leaves the map coloured as chosen; only a warning is logged.
        settings_->writeString(Section, kColourKey, column);
    } catch (const Exception& e) {
        qWarning("colour choice not kept: %s", qUtf8Printable(e.message()));
    }
}

void MapPage::addSourceChoice(QBoxLayout* bar) {
    const MapSources& sources = map_->mapSources();
    auto* label = new QLabel(tr("Map"), this);
    mapSource_ = new QComboBox(this);
    mapSource_->setObjectName(QStringLiteral("cbMapSource"));
    mapSource_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mapSource_->setToolTip(tr("Where the background map comes from: online (its tiles kept on disk for use "
                              "without a network), only the tiles kept, or a local MBTiles file or tile folder"));
    label->setBuddy(mapSource_);
    for (const MapSource& source : sources.sources)
        mapSource_->addItem(source.name, source.location);
    if (sources.sources.isEmpty())
        mapSource_->addItem(tr("None"));
    // A negative chosen index shows the first item.
    mapSource_->setCurrentIndex(std::max(0, sources.chosen));
    mapSource_->setEnabled(sources.sources.size() > 1);
    emptyCache_ = new QPushButton(tr("Empty tile cache"), this);
    emptyCache_->setObjectName(QStringLiteral("btnEmptyTileCache"));
    emptyCache_->setToolTip(tr("Removes the online map tiles kept on disk"));
    emptyCache_->setEnabled(map_->tileHandler()->hasCache());
    cacheStatus_ = new QLabel(this);
    bar->addSpacing(12);
    bar->addWidget(label);
    bar->addWidget(mapSource_);
    bar->addWidget(emptyCache_);
    bar->addWidget(cacheStatus_);
    connect(mapSource_, &QComboBox::activated, this, &MapPage::onSourceChosen);
    // The button stays disabled until cacheEmptied comes; bumping statusShown_ also stops a
    // pending clear from an earlier emptying.
    connect(emptyCache_, &QPushButton::clicked, this, [this] {
        emptyCache_->setEnabled(false);
        ++statusShown_;
        cacheStatus_->clear();
        map_->tileHandler()->emptyCache();
    });
    connect(map_->tileHandler(), &TileSchemeHandler::cacheEmptied, this, &MapPage::onCacheEmptied);
}

void MapPage::onSourceChosen(int index) {
    const QList<MapSource>& sources = map_->mapSources().sources;
    // The None item of an empty list has index 0 with no source behind it, so it is ignored.
    if (index < 0 || index >= sources.size())
        return;
    const MapSource& source = sources[index];
    map_->setMapSource(source);
    if (!settings_)
        return;
    try {
        MapSources::saveChoice(*settings_, source.name);
    } catch (const Exception& e) {
        qWarning("map choice not kept: %s", qUtf8Printable(e.message()));
    }
}

void MapPage::onCacheEmptied(const QString& error) {
    emptyCache_->setEnabled(true);
    cacheStatus_->setText(error.isEmpty() ? tr("Tile cache emptied.") : error);
    // Each status gets a number, and its delayed clear runs only if no later status came. With two
    // emptyings inside the delay, the first clear sees 2 while statusShown_ is 4 and leaves the
    // second note.
    const int shown = ++statusShown_;
    if (error.isEmpty()) // a reason some tiles stayed stays to be read
        delay_(kDoneNoteTime, [this, shown] {
            if (shown == statusShown_)
                cacheStatus_->clear();
        });
}
