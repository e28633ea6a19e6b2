#pragma once

#include <QWidget>

class IniFile;
class MapView;
class QComboBox;
class QPushButton;

// The Map page: a bar with "Colour by" (the numeric columns of the reply) and "Fit track" above the
// map. The choice of "Colour by" is kept in the settings (key "ColourBy" of section "Map", empty for
// "None"); without one, the markers are coloured by "Rssi" where the reply has it.
class MapPage : public QWidget {
    Q_OBJECT
public:
    // settings: where the map keeps its view and tile source, and the bar its choice; nullptr keeps nothing.
    explicit MapPage(IniFile* settings = nullptr, QWidget* parent = nullptr);

    MapView* mapView() const { return map_; }
    QComboBox* colourBy() const { return colourBy_; }
    QPushButton* fitTrackButton() const { return fitTrack_; }

private:
    void refillColourBy();
    void onColourChosen(int index);

    IniFile* settings_;
    MapView* map_;
    QComboBox* colourBy_;
    QPushButton* fitTrack_;
};
