/*
 * Builds a window that puts a virtual column list box over 100,000 generated rows beside two
 * folder pickers and a file picker. The list never holds data: its draw, sort and custom-draw
 * callbacks ask GalleryData for each visible row's field by data index. Hover and selection
 * callbacks fill two labels. Picker callbacks append to an event log. Window geometry and sort
 * state are read from the INI file in the constructor and makeListGroup. saveState writes them
 * back once, whichever comes first: closing the window or destroying it.
 */
#include "GalleryWindow.h"

#include "GalleryData.h"
#include "GradientPanel.h"
#include "IniFile.h"
#include "Pickers.h"
#include "QVListBox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
constexpr int kRows = 100000;
const QString kSection = QStringLiteral("GalleryForm");

// The colour for the battery bar: under 15% is red (14 gives red), under 40% is amber (39 gives
// amber), and anything higher is green.
QColor BatteryColour(int percent) {
    if (percent < 15)
        return QColor(220, 60, 60);
    if (percent < 40)
        return QColor(230, 170, 40);
    return QColor(70, 170, 80);
}
} // namespace

// Both groups are built before the geometry is applied. The INI values fall back to an 80,60
// origin and a 1240x720 size when absent.
GalleryWindow::GalleryWindow(IniFile& ini, bool lightRows) : ini_(ini) {
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Brimfold control gallery"));
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(makeListGroup(lightRows));
    splitter->addWidget(makePickerGroup(lightRows));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({880, 340});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(splitter);

    const QRect geometry(ini_.readInteger(kSection, "FormLeft", 80), ini_.readInteger(kSection, "FormTop", 60),
                         ini_.readInteger(kSection, "FormWidth", 1240), ini_.readInteger(kSection, "FormHeight", 720));
    setGeometry(geometry);
}

// Also saves on destruction without a close event. The saved_ flag in saveState stops a second
// write after closeEvent.
GalleryWindow::~GalleryWindow() {
    saveState();
}

QWidget* GalleryWindow::makeListGroup(bool lightRows) {
    auto* group = new QWidget(this);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* row = new QHBoxLayout;
    search_ = new QLineEdit(group);
    search_->setObjectName("edSearch");
    search_->setClearButtonEnabled(true);
    row->addWidget(search_, 1);
    row->addWidget(new QLabel(QStringLiteral("Right-click a column header for its value filter"), group));
    layout->addLayout(row);

    auto* body = new QHBoxLayout;
    list_ = new TQVListBox(group);
    list_->setObjectName("lbMessages");
    list_->setIniFile(&ini_);
    // One section per GalleryData column, in enum order, with its caption and designed width. The
    // list's column indexes therefore match GalleryData's Column values.
    QList<QVColumn> sections;
    for (int c = 0; c < GalleryData::ColumnCount; ++c)
        sections.append({GalleryData::Caption(c), GalleryData::DesignedWidth(c)});
    list_->setSections(sections);
    // Only the light palette gets explicit row colours. Otherwise the list keeps its own defaults.
    if (lightRows) {
        list_->setBGColor(rgbColor(252, 252, 250));
        list_->setTextColor(rgbColor(24, 24, 24));
        list_->setSelectBGColor(rgbColor(38, 110, 190));
        list_->setSelectTextColor(rgbColor(255, 255, 255));
    }
    list_->setHint(QStringLiteral("100,000 generated tracker messages"));
    list_->setOnDrawField(
        [](TQVListBox*, int, int aDataInx, int aColumn, const TDrawNextField& next, OwnerDrawState state) {
            const QString text = GalleryData::Field(aDataInx, aColumn);
            TColor fc = clRowDefault;
            if (aColumn == GalleryData::Status && !(state & odSelected)) {
                if (text == QLatin1String("error"))
                    fc = rgbColor(230, 50, 50);
                else if (text == QLatin1String("low battery"))
                    fc = rgbColor(220, 140, 20);
            }
            next(text, GalleryData::IsNumeric(aColumn) ? 'R' : 'L', fc, clRowDefault);
        });
    // Every column sorts by NumericSortKey. Non-numeric columns fall back to their shown text
    // inside it.
    list_->setOnSortField([](TQVListBox*, int aInx, int aColumn, const TSortNextField& next) {
        next(GalleryData::NumericSortKey(aInx, aColumn));
    });
    // Draws the Battery column itself. The bar is inset 3 px, and its filled width is width *
    // percent / 100 (a 60 px bar at 45% fills 27 px, amber). It is outlined in the list's text
    // colour, with the percentage centred on top.
    list_->setCustomFieldDraw(GalleryData::Battery, [](TQVListBox* sender, int, int aDataIndex, int, const QRect& aRect,
                                                       QPainter* p, OwnerDrawState) {
        const int percent = GalleryData::BatteryPercent(aDataIndex);
        const QRect bar = aRect.adjusted(3, 3, -3, -3);
        p->fillRect(QRect(bar.left(), bar.top(), bar.width() * percent / 100, bar.height()), BatteryColour(percent));
        p->setPen(QColor(redOf(sender->TextColor()), greenOf(sender->TextColor()), blueOf(sender->TextColor())));
        p->drawRect(bar.adjusted(0, 0, -1, -1));
        p->drawText(aRect, Qt::AlignCenter, QString::number(percent) + QLatin1Char('%'));
    });
    list_->setOnMouseMove(
        [this](TQVListBox* sender, Qt::KeyboardModifiers, int, int, int aRow, int aCol, int aDataInx, const QRect&) {
            hover_->setText(
                QStringLiteral("Under the mouse: row %1, %2 = %3")
                    .arg(aRow + 1)
                    .arg(sender->Sections().value(aCol).caption, GalleryData::Field(aDataInx, std::max(aCol, 0))));
        });
    list_->setOnMouseLeave([this](TQVListBox*) { hover_->clear(); });
    // A negative data index means nothing is selected and clears the label. Shown numbers are
    // 1-based.
    list_->setOnSelect([this](TQVListBox*, int aDataInx) {
        selected_->setText(aDataInx < 0 ? QString()
                                        : QStringLiteral("Selected: message %1 of %2, %3")
                                              .arg(aDataInx + 1)
                                              .arg(GalleryData::Field(aDataInx, GalleryData::Device),
                                                   GalleryData::Field(aDataInx, GalleryData::Time)));
    });
    body->addWidget(list_, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Columns"), group));
    columns_ = new QListWidget(group);
    columns_->setObjectName("clbColumns");
    columns_->setFixedWidth(110);
    side->addWidget(columns_, 1);
    body->addLayout(side);
    layout->addLayout(body, 1);

    // The labels are created after the callbacks that use them, but before the list is loaded and
    // filled below.
    hover_ = new QLabel(group);
    selected_ = new QLabel(group);
    layout->addWidget(selected_);
    layout->addWidget(hover_);

    list_->setSearchEdit(search_);
    list_->setColumnSelector(columns_);
    list_->loaded();
    const int sortColumn = ini_.readInteger(kSection, "SortCol", 0);
    const int sortDir = ini_.readInteger(kSection, "SortDir", int(TSortDir::sdUp));
    // A stored direction outside sdUp..sdNone, such as a hand-edited INI value, falls back to
    // ascending.
    list_->Sort(sortColumn, sortDir >= int(TSortDir::sdUp) && sortDir <= int(TSortDir::sdNone) ? TSortDir(sortDir)
                                                                                               : TSortDir::sdUp);
    // The row count is set last, after sections, callbacks and sorting are in place.
    list_->setCount(kRows);

    auto* title = new TGradientPanel(group);
    title->setCaption(QStringLiteral("Column list box: %L1 generated messages").arg(kRows));
    layout->addWidget(title); // it moves itself to the top
    title->loaded();
    return group;
}

QWidget* GalleryWindow::makePickerGroup(bool light) {
    auto* group = new QWidget(this);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new TGradientPanel(group);
    title->Dark = true;
    title->setCaption(QStringLiteral("Folder and file pickers"));
    layout->addWidget(title);

    auto* form = new QFormLayout;
    mapExport_ = new TMapCombobox(group);
    mapExport_->setObjectName("mapExport");
    mapArchive_ = new TMapCombobox(group);
    mapArchive_->setObjectName("mapArchive");
    // Both folder pickers get the same INI file and GlobalName, which is what ties their chosen
    // folders together, as the note below tells the user. Each reports its own object name in the
    // event log.
    for (TMapCombobox* map : {mapExport_, mapArchive_}) {
        map->setIniFile(&ini_);
        map->setGlobalName(QStringLiteral("GalleryFolder"));
        map->setOnNewMapSelect([this](TMapCombobox* sender, const QString& folder) {
            logEvent(sender->objectName() + QStringLiteral(": ") + folder);
        });
    }
    mapArchive_->setTitle(QStringLiteral("Archive folder"));
    fileLog_ = new TFileCombobox1(group);
    fileLog_->setObjectName("fileLog");
    fileLog_->setIniFile(&ini_);
    // The default valid and invalid colours are kept for the light palette.
    if (!light) {
        // Green and red that read well on a dark background.
        for (PickerBase* picker : std::initializer_list<PickerBase*>{mapExport_, mapArchive_, fileLog_}) {
            picker->setValidColor(rgbColor(110, 210, 110));
            picker->setInvalidColor(rgbColor(255, 110, 110));
        }
    }
    fileLog_->setOnNewFileSelect([this](TFileCombobox1* sender, const QString& file) {
        logEvent(sender->objectName() + QStringLiteral(": ") + file);
    });
    form->addRow(QStringLiteral("Export folder"), mapExport_);
    form->addRow(QStringLiteral("Archive folder"), mapArchive_);
    form->addRow(QStringLiteral("Log file"), fileLog_);
    layout->addLayout(form);

    auto* note = new QLabel(QStringLiteral("The two folder pickers share one GlobalName: a folder chosen in either is "
                                           "chosen in the other too. Green: it exists; red: it does not."),
                            group);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(new QLabel(QStringLiteral("Events"), group));
    events_ = new QPlainTextEdit(group);
    events_->setObjectName("edEvents");
    events_->setReadOnly(true);
    layout->addWidget(events_, 1);

    // Each picker's loaded() runs only after its INI file, name, colours and callbacks are all
    // set.
    for (PickerBase* picker : std::initializer_list<PickerBase*>{mapExport_, mapArchive_, fileLog_})
        picker->loaded();
    return group;
}

void GalleryWindow::logEvent(const QString& text) {
    // Selection callbacks can run before events_ exists, because events_ is created after the
    // pickers are wired. The check drops those early events.
    if (events_)
        events_->appendPlainText(text);
}

void GalleryWindow::closeEvent(QCloseEvent* e) {
    saveState();
    QWidget::closeEvent(e);
}

void GalleryWindow::saveState() {
    if (saved_)
        return;
    // The flag is set before writing, so a failed write is not retried on the next call.
    saved_ = true;
    try {
        const QRect g = geometry();
        ini_.writeInteger(kSection, "FormLeft", g.left());
        ini_.writeInteger(kSection, "FormTop", g.top());
        ini_.writeInteger(kSection, "FormWidth", g.width());
        ini_.writeInteger(kSection, "FormHeight", g.height());
        ini_.writeInteger(kSection, "SortCol", list_->sortColumn());
        ini_.writeInteger(kSection, "SortDir", int(list_->sortDir()));
    } catch (const Exception& e) {
        qWarning("%s", qPrintable(e.message()));
    }
}
