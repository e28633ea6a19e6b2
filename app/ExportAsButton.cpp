#include "ExportAsButton.h"

#include "MainWindowLogic.h"
#include "MessageBoxes.h"

#include <QMenu>
#include <QPushButton>

ExportAsButton::ExportAsButton(QPushButton& button, const MainWindowLogic& logic, SaveDialogFn ask,
                               SettingsSaver& settings, QString section, std::function<QString()> fileName)
    : QObject(&button), logic_(logic), ask_(std::move(ask)), settings_(settings), section_(std::move(section)),
      fileName_(std::move(fileName)) {
    auto* menu = new QMenu(&button);
    menu->setObjectName(QStringLiteral("mnuExportAs"));
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Gpx, ExportFormat::Kml, ExportFormat::GeoJson}) {
        QAction* action = menu->addAction(ExportFormatTitle(format) + QStringLiteral("..."));
        action->setObjectName(QStringLiteral("actExport") + ExportFormatTitle(format));
        connect(action, &QAction::triggered, this, [this, format] { RunReported([&] { Export(format); }); });
    }
    button.setMenu(menu);
}

ExportAsButton::~ExportAsButton() {
    if (thread_)
        thread_->wait();
}

void ExportAsButton::Export(ExportFormat format) {
    const ReplyText reply = logic_.JsonResp();
    if (Busy() || reply.isEmpty())
        return;
    const QString path = AskExportPath(ask_, FormatExportDialog(format), settings_, section_,
                                       QStringLiteral("ExportAsMap"), fileName_());
    if (path.isEmpty())
        return;
    error_.clear();
    thread_.reset(QThread::create([this, path, reply, format] {
        try {
            WriteFormatExport(path, reply.toString(), format);
        } catch (const std::exception& e) {
            error_ = ErrorMessage(e);
        }
    }));
    thread_->setObjectName(QStringLiteral("export"));
    connect(thread_.get(), &QThread::finished, this, [this] { finish(); });
    thread_->start();
}

void ExportAsButton::finish() {
    thread_->wait();
    thread_.reset();
    if (!error_.isEmpty())
        ShowMessageBox(ApplicationTitle(), error_);
    emit Finished(error_);
}
