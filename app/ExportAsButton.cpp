#include "ExportAsButton.h"

#include "IniFile.h"
#include "MainWindowLogic.h"
#include "MessageBoxes.h"
#include "SettingsSaver.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

ExportAsButton::ExportAsButton(QPushButton& button, const MainWindowLogic& logic, SaveDialogFn ask,
                               SettingsSaver& settings, QString section, std::function<QString()> fileName)
    : QObject(&button), logic_(logic), ask_(std::move(ask)), settings_(settings), section_(std::move(section)),
      fileName_(std::move(fileName)) {
    auto* menu = new QMenu(&button);
    menu->setObjectName(QStringLiteral("mnuExportAs"));
    for (ExportFormat format :
         {ExportFormat::Csv, ExportFormat::CsvExcel, ExportFormat::Gpx, ExportFormat::Kml, ExportFormat::GeoJson}) {
        QAction* action = menu->addAction(ExportFormatTitle(format) + QStringLiteral("..."));
        QString name = ExportFormatTitle(format);
        name.remove(QLatin1Char(' '));
        action->setObjectName(QStringLiteral("actExport") + name);
        connect(action, &QAction::triggered, this, [this, format] { RunReported([&] { Export(format); }); });
    }
    button.setMenu(menu);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { showProgress(); });
}

ExportAsButton::~ExportAsButton() {
    cancel_ = true;
    if (thread_)
        thread_->wait();
}

void ExportAsButton::ShowProgressBeside(QTabWidget& pages, std::function<void(const QString&)> report) {
    report_ = std::move(report);
    panel_ = new QWidget;
    panel_->setObjectName(QStringLiteral("pnlExport"));
    auto* row = new QHBoxLayout(panel_);
    row->setContentsMargins(0, 0, 4, 2);
    row->setSpacing(8);
    label_ = new QLabel(panel_);
    label_->setObjectName(QStringLiteral("lblExport"));
    bar_ = new QProgressBar(panel_);
    bar_->setObjectName(QStringLiteral("pbExport"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(120);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel_);
    cancel->setObjectName(QStringLiteral("btnExportCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    row->addWidget(label_);
    row->addWidget(bar_);
    row->addWidget(cancel);
    panel_->hide();
    // The corner holds the request's busy panel: both go side by side in one box.
    QWidget* old = pages.cornerWidget(Qt::TopRightCorner);
    auto* corner = new QWidget;
    auto* box = new QHBoxLayout(corner);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(panel_);
    if (old)
        box->addWidget(old);
    pages.setCornerWidget(corner, Qt::TopRightCorner);
    corner->show();
}

void ExportAsButton::Export(ExportFormat format) {
    const ReplyText reply = logic_.JsonResp();
    if (Busy() || reply.isEmpty())
        return;
    const QString path = AskExportPath(ask_, FormatExportDialog(format), settings_, section_,
                                       QStringLiteral("ExportAsMap"), fileName_());
    if (path.isEmpty())
        return;
    const ExportOptions options = ExportOptions::Load(settings_.ini());
    error_.clear();
    message_.clear();
    permille_ = 0;
    cancel_ = false;
    thread_.reset(QThread::create([this, path, reply, format, options] {
        try {
            const qint64 bytes = WriteFormatExport(path, reply, format, options, [this](int permille) {
                permille_ = permille;
                return !cancel_;
            });
            message_ = SavedMessage(path, bytes);
        } catch (const ExportCancelled&) {
        } catch (const std::exception& e) {
            error_ = ErrorMessage(e);
        }
    }));
    thread_->setObjectName(QStringLiteral("export"));
    connect(thread_.get(), &QThread::finished, this, [this] { finish(); });
    if (panel_) {
        label_->setText(QStringLiteral("Exporting %1...").arg(ExportFormatTitle(format)));
        bar_->setValue(0);
        panel_->show();
    }
    timer_->start();
    thread_->start();
}

void ExportAsButton::Cancel() {
    cancel_ = true;
}

void ExportAsButton::showProgress() {
    if (bar_)
        bar_->setValue(permille_);
}

void ExportAsButton::finish() {
    thread_->wait();
    thread_.reset();
    timer_->stop();
    if (panel_)
        panel_->hide();
    if (!error_.isEmpty())
        ShowMessageBox(ApplicationTitle(), error_);
    if (!message_.isEmpty() && report_)
        report_(message_);
    emit Finished(error_, message_);
}
