#include "MapPage.h"

#include "Exceptions.h"
#include "IniFile.h"
#include "MapView.h"
#include "MarkerColours.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace {
const QString Section = QStringLiteral("Map");
const QString ColourKey = QStringLiteral("ColourBy");
} // namespace

MapPage::MapPage(IniFile* settings, QWidget* parent) : QWidget(parent), settings_(settings) {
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
    bar->addStretch(1);

    map_ = new MapView(settings, this); // the browser starts when the page is first shown
    map_->setObjectName(QStringLiteral("WebGMaps1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(map_, 1);

    refillColourBy();
    connect(map_, &MapView::colourColumnsChanged, this, &MapPage::refillColourBy);
    connect(colourBy_, &QComboBox::activated, this, &MapPage::onColourChosen);
    connect(fitTrack_, &QPushButton::clicked, map_, &MapView::fitTrack);
}

void MapPage::refillColourBy() {
    std::optional<QString> kept;
    if (settings_ && settings_->ValueExists(Section, ColourKey))
        kept = settings_->ReadString(Section, ColourKey, QString());
    const QStringList columns = map_->colourColumns();
    const QString chosen = ChooseColourColumn(columns, kept);

    const QSignalBlocker quiet(colourBy_);
    colourBy_->clear();
    colourBy_->addItem(tr("None"), QString());
    for (const QString& column : columns)
        colourBy_->addItem(column, column);
    colourBy_->setCurrentIndex(std::max(0, colourBy_->findData(chosen)));
    colourBy_->setEnabled(!columns.isEmpty());
    map_->setColourColumn(chosen);
}

void MapPage::onColourChosen(int index) {
    const QString column = colourBy_->itemData(index).toString();
    map_->setColourColumn(column);
    if (!settings_)
        return;
    try {
        settings_->WriteString(Section, ColourKey, column);
    } catch (const Exception& e) {
        qWarning("colour choice not kept: %s", qUtf8Printable(e.message()));
    }
}
