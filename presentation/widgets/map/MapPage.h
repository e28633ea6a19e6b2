#pragma once

#include <QWidget>
#include <chrono>
#include <functional>

class IniFile;
class QLabel;
class MapView;
class QBoxLayout;
class QComboBox;
class QPushButton;

// The Map page: a bar with "Colour by" (the numeric columns of the reply) and "Fit track" above the
// map. The choice of "Colour by" is kept in the settings (key "ColourBy" of section "Map", empty for
// "None"); without one, the markers are coloured by "Rssi" where the reply has it. "Map" chooses the
// background among the sources of the settings (online, its cache, local files; kept as "MapSource"),
// and "Empty tile cache" removes the online tiles kept on disk ("Tile cache emptied." shows for a few
// seconds after).
class MapPage : public QWidget {
    Q_OBJECT
public:
    // How long "Tile cache emptied." stays.
    static constexpr std::chrono::milliseconds kDoneNoteTime{4000};
    // Runs a function once a time has passed; the page's own is a timer.
    using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    // settings: where the map keeps its view and tile source, and the bar its choice; nullptr keeps nothing.
    explicit MapPage(IniFile* settings = nullptr, QWidget* parent = nullptr);

    MapView* mapView() const { return map_; }
    QComboBox* colourBy() const { return colourBy_; }
    QPushButton* fitTrackButton() const { return fitTrack_; }
    QComboBox* mapSource() const { return mapSource_; }
    QPushButton* emptyCacheButton() const { return emptyCache_; }
    QLabel* cacheStatus() const { return cacheStatus_; }
    // Replaces the page's timer (a test runs the function itself).
    void setDelay(Delay delay) { delay_ = std::move(delay); }

private:
    void refillColourBy();
    void onColourChosen(int index);
    void addSourceChoice(QBoxLayout* bar);
    void onSourceChosen(int index);
    void onCacheEmptied(const QString& error);

    IniFile* settings_;
    MapView* map_;
    QComboBox* colourBy_;
    QPushButton* fitTrack_;
    QComboBox* mapSource_ = nullptr;
    QPushButton* emptyCache_ = nullptr;
    QLabel* cacheStatus_ = nullptr;
    Delay delay_;
    int statusShown_ = 0; // counts the notes shown, so that an old timer leaves a newer one
};
