/*
 * Runs the window's exports and clipboard copies on one worker thread at a time and shows their
 * progress. The constructor fills the button's menu with one action per export format, and
 * startExport asks for a path and hands the write to run. run starts a QThread whose work reports
 * progress through permille_ and polls cancel_. Meanwhile a 100 ms timer copies permille_ into the
 * bar on the GUI thread. When the thread ends, finish shows any error, reports the message, runs
 * the then callback and emits Finished.
 */
#include "ExportAsButton.h"

#include "IniFile.h"
#include "MainWindowLogic.h"
#include "MessageBoxes.h"
#include "SettingsSaver.h"
#include "WorkerPriority.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <utility>

ExportAsButton::ExportAsButton(QPushButton& button, const MainWindowLogic& logic, SaveDialogFn ask,
                               SettingsSaver& settings, QString section, std::function<QString()> fileName)
    : QObject(&button), logic_(logic), ask_(std::move(ask)), settings_(settings), section_(std::move(section)),
      fileName_(std::move(fileName)) {
    auto* menu = new QMenu(&button);
    menu->setObjectName(QStringLiteral("mnuExportAs"));
    for (ExportFormat format :
         {ExportFormat::Csv, ExportFormat::CsvExcel, ExportFormat::Gpx, ExportFormat::Kml, ExportFormat::GeoJson}) {
        QAction* action = menu->addAction(exportFormatTitle(format) + QStringLiteral("..."));
        QString name = exportFormatTitle(format);
        // The object name drops the spaces from the format title, so a title of several words
        // still gives one identifier after "actExport".
        name.remove(QLatin1Char(' '));
        action->setObjectName(QStringLiteral("actExport") + name);
        // format is captured by value, so each action exports its own format.
        connect(action, &QAction::triggered, this, [this, format] { runReported([&] { startExport(format); }); });
    }
    button.setMenu(menu);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { showProgress(); });
}

ExportAsButton::~ExportAsButton() {
    // Setting cancel_ makes the progress callback return false at the work's next check; waiting
    // keeps the thread from writing this object's fields after it is destroyed.
    cancel_ = true;
    if (thread_)
        thread_->wait();
}

void ExportAsButton::showProgressBeside(QTabWidget& pages, std::function<void(const QString&)> report) {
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

void ExportAsButton::startExport(ExportFormat format) {
    const ReplyText reply = logic_.jsonResp();
    // Nothing happens while another export or copy runs, or when no reply is held.
    if (busy() || reply.isEmpty())
        return;
    const QString path = askExportPath(ask_, formatExportDialog(format), settings_, section_,
                                       QStringLiteral("ExportAsMap"), fileName_());
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty())
        return;
    const ExportOptions options = ExportOptions::load(settings_.ini());
    run(QStringLiteral("Exporting %1...").arg(exportFormatTitle(format)),
        [path, reply, format, options](const ExportProgress& progress) {
            return savedMessage(path, writeFormatExport(path, reply, format, options, progress));
        });
}

bool ExportAsButton::run(const QString& label, Work work, std::function<void()> then) {
    if (busy())
        return false;
    error_.clear();
    message_.clear();
    completed_ = false;
    then_ = std::move(then);
    permille_ = 0;
    cancel_ = false;
    thread_.reset(QThread::create([this, work = std::move(work)] {
        yieldToGuiThread();
        try {
            // The callback stores progress as permille (0 to 1000) and returns false once Cancel
            // was asked. The work then throws ExportCancelled, which leaves completed_ false and
            // error_ empty; finish reads that as cancelled.
            message_ = work([this](int permille) {
                permille_ = permille;
                return !cancel_;
            });
            completed_ = true;
        } catch (const ExportCancelled&) {
        } catch (const std::exception& e) {
            error_ = errorMessage(e);
        }
    }));
    thread_->setObjectName(QStringLiteral("export"));
    // this is the context object, and it lives on the GUI thread. finish therefore runs there,
    // queued after the thread has signalled its end.
    connect(thread_.get(), &QThread::finished, this, [this] { finish(); });
    if (panel_) {
        label_->setText(label);
        // A range of 0 to 0 shows Qt's busy indicator until the first progress report.
        bar_->setRange(0, 0); // busy until the work tells how far it is
        panel_->show();
    }
    timer_->start();
    thread_->start();
    return true;
}

void ExportAsButton::copyToClipboard(const QString& label, std::function<QString(const ExportProgress&)> make,
                                     std::function<void()> shown) {
    // The text is shared between the work, which fills it on the thread, and then, which puts it
    // on the clipboard on the GUI thread.
    auto text = std::make_shared<QString>();
    run(
        label,
        [text, make = std::move(make)](const ExportProgress& progress) {
            *text = make(progress);
            // An empty message, so finish reports nothing as saved for a copy.
            return QString();
        },
        [text, shown = std::move(shown)] {
            QGuiApplication::clipboard()->setText(*text);
            if (shown)
                shown();
        });
}

void ExportAsButton::Cancel() {
    cancel_ = true;
}

void ExportAsButton::showProgress() {
    // There is nothing to show until the work has reported. The first report switches the bar from
    // busy to its 0 to 1000 range; for example, 250 shows a quarter-filled bar.
    if (!bar_ || permille_ <= 0)
        return;
    if (bar_->maximum() == 0)
        bar_->setRange(0, 1000);
    bar_->setValue(permille_);
}

void ExportAsButton::finish() {
    // finished can come before the thread object has fully returned, so wait is done before the
    // thread is released; after reset, busy() is false again.
    thread_->wait();
    thread_.reset();
    timer_->stop();
    if (panel_)
        panel_->hide();
    if (!error_.isEmpty())
        showMessageBox(applicationTitle(), error_);
    if (completed_ && !message_.isEmpty() && report_)
        report_(message_);
    // then_ is cleared before it runs, so a then that starts another run can store its own
    // callback.
    const std::function<void()> then = std::exchange(then_, {});
    if (completed_ && then)
        then();
    // The message is passed only for a completed run, so a cancelled one emits two empty strings.
    emit Finished(error_, completed_ ? message_ : QString());
}
