/*
 * Builds the staff-only downlink console and a key filter that lets the window rewrite or drop
 * characters typed into the downlink data edit. The constructor lays out a red heading, then a
 * three-row grid of server, data and network inputs. The request address list spans all three rows
 * on the right, and a row of four send buttons sits below. Nothing is connected here.
 * setPayloadKeyHandler installs a KeyPressFilter parented to the data edit, so the filter goes
 * when the edit does.
 */
#include "DownlinkConsole.h"

#include "FormControls.h"
#include "Queries.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace FormControls;

namespace {
// Hands every key typed into an edit to a handler that may change or swallow (set to 0) the character.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject* parent, std::function<void(QChar&)> handler)
        : QObject(parent), handler_(std::move(handler)) {}

protected:
    // A false return lets the edit handle the key as usual; a true return means the filter has
    // already inserted what was kept. For example, if the handler swallows a typed "g", kept stays
    // empty, nothing is inserted, and true drops the key. If it turns "a" into "A", kept differs
    // from typed, so "A" is inserted at the cursor instead.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // Other objects and all events other than key presses pass through untouched.
        if (!edit || event->type() != QEvent::KeyPress)
            return false;
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // Keys that carry no text, such as arrows or Backspace, go straight to the edit, so
        // editing keys never reach the handler.
        if (typed.isEmpty())
            return false;
        QString kept;
        for (QChar key : typed) {
            handler_(key);
            if (!key.isNull())
                kept += key;
        }
        // When the handler changed nothing, the key goes through the edit's own handling rather
        // than being re-inserted.
        if (kept == typed)
            return false;
        if (!kept.isEmpty())
            edit->insert(kept);
        return true;
    }

private:
    std::function<void(QChar&)> handler_;
};

} // namespace

DownlinkConsole::DownlinkConsole(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Panel2"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(1, 1, 1, 6);
    panel->setSpacing(4);
    // The heading's text colour is set through its palette to a light red.
    Panel3 = label(this, "Panel3", QStringLiteral("Downlink console: for Teko support staff only"));
    Panel3->setAlignment(Qt::AlignCenter);
    Panel3->setFixedHeight(20);
    {
        QPalette p = Panel3->palette();
        p.setColor(QPalette::WindowText, QColor(255, 128, 128));
        Panel3->setPalette(p);
    }
    panel->addWidget(Panel3);
    auto* consoleGrid = new QGridLayout;
    consoleGrid->setContentsMargins(14, 2, 6, 0);
    consoleGrid->setHorizontalSpacing(8);
    consoleGrid->setVerticalSpacing(4);
    lblServer = label(this, "lblServer", QStringLiteral("Server"));
    edServer = edit(this, "edServer", QString(), 122);
    lblPayload = label(this, "lblPayload", QStringLiteral("Downlink Data"));
    edPayload = edit(this, "edPayload", QString(), 122);
    lblNetwork = label(this, "lblNetwork", QStringLiteral("Network"));
    cbProvider = named<QComboBox>(this, "cbProvider");
    cbProvider->addItems({kProviderThingpark, kProviderSigfox});
    cbProvider->setMinimumWidth(121);
    lblServer->setBuddy(edServer);
    lblPayload->setBuddy(edPayload);
    lblNetwork->setBuddy(cbProvider);
    edCommands = named<QPlainTextEdit>(this, "edCommands");
    edCommands->setLineWrapMode(QPlainTextEdit::NoWrap);
    edCommands->setMinimumHeight(70);
    edCommands->setToolTip(QStringLiteral("Request addresses for testing, one per line"));
    consoleGrid->addWidget(lblServer, 0, 0);
    consoleGrid->addWidget(edServer, 0, 1);
    consoleGrid->addWidget(lblPayload, 1, 0);
    consoleGrid->addWidget(edPayload, 1, 1);
    consoleGrid->addWidget(lblNetwork, 2, 0);
    consoleGrid->addWidget(cbProvider, 2, 1);
    // The address list sits at row 0, column 2, spanning three rows; the stretch on column 2 gives
    // it all spare width, so the inputs keep their set widths.
    consoleGrid->addWidget(edCommands, 0, 2, 3, 1);
    consoleGrid->setColumnStretch(2, 1);
    panel->addLayout(consoleGrid);
    auto* consoleButtons = new QHBoxLayout;
    consoleButtons->setContentsMargins(14, 2, 6, 0);
    consoleButtons->setSpacing(8);
    // Each send button gets the same minimum width, so the row lines up whatever the captions.
    auto consoleButton = [this](const char* name, const QString& caption) {
        auto* b = named<QPushButton>(this, name);
        b->setText(caption);
        b->setMinimumWidth(91);
        return b;
    };
    btnSendDownlink = consoleButton("btnSendDownlink", QStringLiteral("Send Downlink"));
    btnGetDLInfo = consoleButton("btnGetDLInfo", QStringLiteral("Get DL Status"));
    btnSendSecure = consoleButton("btnSendSecure", QStringLiteral("Send Secure"));
    btnSendRaw = consoleButton("btnSendRaw", QStringLiteral("Send Raw"));
    consoleButtons->addWidget(btnSendDownlink);
    consoleButtons->addWidget(btnGetDLInfo);
    consoleButtons->addSpacing(8);
    consoleButtons->addWidget(btnSendSecure);
    consoleButtons->addWidget(btnSendRaw);
    consoleButtons->addStretch(1);
    panel->addLayout(consoleButtons);
}

void DownlinkConsole::setPayloadKeyHandler(std::function<void(QChar&)> handler) {
    // The filter is a child of the edit, so it is deleted with the edit. Each call installs one
    // more filter.
    edPayload->installEventFilter(new KeyPressFilter(edPayload, std::move(handler)));
}
