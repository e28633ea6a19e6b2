#pragma once

#include <QFrame>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The staff-only downlink console: a sunken panel ("Panel2") with its heading, the server, downlink
// data and network inputs, the list of request addresses and the four send buttons. It only builds
// and holds the controls; the window connects them.
class DownlinkConsole : public QFrame {
    Q_OBJECT
public:
    explicit DownlinkConsole(QWidget* parent);

    // Every key typed into the downlink data goes through handler first, which may change the
    // character or swallow it (set it to 0).
    void setPayloadKeyHandler(std::function<void(QChar&)> handler);

    QLabel* Panel3;
    QLabel* lblServer;
    QLineEdit* edServer;
    QLabel* lblPayload;
    QLineEdit* edPayload;
    QLabel* lblNetwork;
    QComboBox* cbProvider;
    QPlainTextEdit* edCommands;
    QPushButton* btnSendDownlink;
    QPushButton* btnGetDLInfo;
    QPushButton* btnSendSecure;
    QPushButton* btnSendRaw;
};
