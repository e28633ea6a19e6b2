#include "MBTilesFile.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const QString kDriver = QStringLiteral("QSQLITE");

// SQLite's result codes for a file that is no database, or a damaged one.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

bool notADatabase(const QSqlError& error) {
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff; // the primary code of an extended one
    return number && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

// SQLite asks whether a query may go on after this many of its steps.
constexpr int kProgressSteps = 1000;
// How long the file waits, when it goes, for its thread to close it.
constexpr auto kCloseWait = std::chrono::milliseconds(500);

} // namespace

// What the file's thread shares with the file and its callers; it lives as long as either.
struct MBTilesFile::Shared {
    QString name; // of the Qt SQL connection
    QString path;
    QString shown;
    TileLimits limits;

    std::mutex mutex;
    std::condition_variable wake; // work came, or the file goes
    std::deque<std::shared_ptr<Job>> jobs;
    bool closing = false;
    std::atomic<bool> closed{false}; // closing, for the progress handler
    bool ended = false;              // the thread has closed the file
    std::condition_variable endedChanged;

    // On the file's thread only.
    QSqlDatabase db;
    QSqlQuery tile;             // prepared once; goes before the database
    Clock::time_point deadline; // of the query running

    bool stopped() const { return closed.load() || limits.Cancelled(); }
    // Whether the query that just failed was ended by the progress handler.
    bool interrupted() const { return stopped() || Clock::now() >= deadline; }
};

// One piece of work for the file's thread, and what it found, for a caller that may have stopped
// waiting.
struct MBTilesFile::Job {
    Clock::time_point deadline;
    std::function<void(Shared&, Job&)> work;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false; // not given up before it began

    Result result = Result::Failed;
    QByteArray data;
    QString error;
};

namespace {

// Ends a query of this file when its deadline has passed or the file or the program goes.
int progress(void* shared) {
    const auto* s = static_cast<const MBTilesFile::Shared*>(shared);
    return s->stopped() || Clock::now() >= s->deadline ? 1 : 0;
}

QSqlQuery forwardQuery(const QSqlDatabase& db) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    return query;
}

} // namespace

MBTilesFile::~MBTilesFile() {
    if (!shared_)
        return;
    std::unique_lock lock(shared_->mutex);
    shared_->closing = true;
    shared_->closed = true;
    shared_->wake.notify_all();
    // The thread closes the file at once, unless the system holds it up in a read: then it is left to
    // end on its own.
    shared_->endedChanged.wait_for(lock, kCloseWait, [&] { return shared_->ended; });
}

void MBTilesFile::serve(std::shared_ptr<Shared> s) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(s->mutex);
            s->wake.wait(lock, [&] { return s->closing || !s->jobs.empty(); });
            if (s->jobs.empty())
                break;
            job = std::move(s->jobs.front());
            s->jobs.pop_front();
        }
        const bool run = !s->stopped() && Clock::now() < job->deadline;
        if (run) {
            s->deadline = job->deadline;
            job->work(*s, *job);
        }
        {
            std::lock_guard lock(job->mutex);
            job->done = true;
            job->ran = run;
        }
        job->finished.notify_all();
    }
    s->tile = QSqlQuery(); // no query nor copy of the database may outlive its removal
    s->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(s->name);
    std::lock_guard lock(s->mutex);
    s->ended = true;
    s->endedChanged.notify_all();
}

bool MBTilesFile::run(const std::shared_ptr<Job>& job) const {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs.push_back(job);
    }
    shared_->wake.notify_one();
    std::unique_lock lock(job->mutex);
    job->finished.wait_until(lock, job->deadline, [&] { return job->done; });
    return job->done && job->ran;
}

namespace {

// Opens the file on its thread; each query of the opening may take a quarter of the time limit.
void openOnThread(MBTilesFile::Shared& s, QHash<QString, QString>& metadata, int& maxZoom, QString& error) {
    const auto step = [&] { s.deadline = std::min(s.deadline, Clock::now() + s.limits.timeLimit / 4); };
    const Clock::time_point end = s.deadline;
    s.db = QSqlDatabase::addDatabase(kDriver, s.name);
    s.db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    s.db.setDatabaseName(s.path);
    if (!s.db.open()) {
        error = QObject::tr("%1 cannot be read (%2)").arg(s.shown, s.db.lastError().databaseText());
        return;
    }
    const QVariant handle = s.db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        if (sqlite3* db = *static_cast<sqlite3* const*>(handle.constData()))
            sqlite3_progress_handler(db, kProgressSteps, &progress, &s);
    // The first read of the file's schema tells whether it is an SQLite database at all.
    step();
    QSqlQuery check = forwardQuery(s.db);
    const bool found =
        check.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'tiles' AND type IN ('table', 'view')")) &&
        check.next();
    if (!found) {
        const QSqlError failure = check.lastError();
        if (failure.isValid() && s.interrupted())
            error = QObject::tr("%1 did not answer within %2 s").arg(s.shown).arg(s.limits.timeLimit.count() / 1000.0);
        else if (!failure.isValid())
            error = QObject::tr("%1 is not an MBTiles file (it has no tiles table)").arg(s.shown);
        else if (notADatabase(failure))
            error = QObject::tr("%1 is not an MBTiles file (not an SQLite database, or damaged)").arg(s.shown);
        else
            error = QObject::tr("%1 cannot be read (%2)").arg(s.shown, failure.databaseText());
        return;
    }
    check.finish();
    s.tile = forwardQuery(s.db);
    // A tile over the cap is only measured: SQLite gives a blob's type and length without reading it
    // (a text it would read whole to measure, so that is not read at all).
    if (!s.tile.prepare(QStringLiteral("SELECT CASE WHEN typeof(tile_data) = 'blob' AND length(tile_data) <= ? THEN "
                                       "tile_data END, typeof(tile_data), length(tile_data) FROM tiles "
                                       "WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?"))) {
        error = QObject::tr("%1 is not an MBTiles file (%2)").arg(s.shown, s.tile.lastError().databaseText());
        return;
    }
    // The metadata and the deepest zoom level are only a help: without them in time the tiles still show.
    s.deadline = end;
    step();
    QSqlQuery query = forwardQuery(s.db);
    if (query.exec(QStringLiteral("SELECT name, value FROM metadata")))
        while (query.next())
            metadata.insert(query.value(0).toString().toLower(), query.value(1).toString());
    bool number = false;
    maxZoom = metadata.value(QStringLiteral("maxzoom")).toInt(&number);
    if (!number) { // not in the metadata: the tiles' own (the index makes it quick)
        maxZoom = -1;
        s.deadline = end;
        step();
        if (query.exec(QStringLiteral("SELECT MAX(zoom_level) FROM tiles")) && query.next() && !query.isNull(0))
            maxZoom = query.value(0).toInt();
    }
    query.finish();
}

} // namespace

std::unique_ptr<MBTilesFile> MBTilesFile::open(const QString& path, const TileLimits& limits, QString& error) {
    const QString shown = QDir::toNativeSeparators(path);
    if (!QSqlDatabase::isDriverAvailable(kDriver)) {
        error = QObject::tr("%1 cannot be read: the SQLite driver of Qt is missing (Debian package libqt6sql6-sqlite)")
                    .arg(shown);
        return nullptr;
    }
    std::unique_ptr<MBTilesFile> file(new MBTilesFile);
    file->shown_ = shown;
    file->shared_ = std::make_shared<Shared>();
    Shared& s = *file->shared_;
    s.name = QStringLiteral("brimfold-mbtiles-%1").arg(quintptr(file->shared_.get()), 0, 16);
    s.path = path;
    s.shown = shown;
    s.limits = limits;
    std::thread(&MBTilesFile::serve, file->shared_).detach();

    // What the opening finds is kept in the job, which outlives a caller that stopped waiting.
    struct Opened {
        QHash<QString, QString> metadata;
        int maxZoom = -1;
    };
    auto opened = std::make_shared<Opened>();
    auto job = std::make_shared<Job>();
    job->deadline = Clock::now() + limits.timeLimit;
    job->work = [opened](Shared& shared, Job& self) {
        openOnThread(shared, opened->metadata, opened->maxZoom, self.error);
        self.result = self.error.isEmpty() ? Result::Found : Result::Failed;
    };
    if (!file->run(job)) {
        error = limits.Cancelled()
                    ? QObject::tr("%1 was not opened").arg(shown)
                    : QObject::tr("%1 did not answer within %2 s").arg(shown).arg(limits.timeLimit.count() / 1000.0);
        return nullptr; // closed again on its thread
    }
    if (job->result != Result::Found) {
        error = job->error;
        return nullptr;
    }
    file->metadata_ = opened->metadata;
    file->maxZoom_ = opened->maxZoom;
    return file;
}

MBTilesFile::Result MBTilesFile::Read(int z, int x, int row, QByteArray& data, QString& error) const {
    auto job = std::make_shared<Job>();
    job->deadline = Clock::now() + shared_->limits.timeLimit;
    job->work = [z, x, row](Shared& s, Job& self) {
        QSqlQuery& tile = s.tile;
        tile.bindValue(0, s.limits.maxBytes);
        tile.bindValue(1, z);
        tile.bindValue(2, x);
        tile.bindValue(3, row);
        if (tile.exec() && tile.next()) {
            const QString type = tile.value(1).toString();
            if (type == QLatin1String("null"))
                self.result = Result::Missing;
            else if (type != QLatin1String("blob"))
                self.result = Result::NotBlob;
            else if (tile.value(2).toLongLong() > s.limits.maxBytes)
                self.result = Result::TooLarge;
            else {
                self.data = tile.value(0).toByteArray();
                self.result = Result::Found;
            }
        } else if (!tile.lastError().isValid()) {
            self.result = Result::Missing;
        } else if (s.interrupted()) {
            self.result = s.stopped() ? Result::Failed : Result::TimedOut;
        } else {
            self.result = Result::Failed;
            self.error = tile.lastError().databaseText();
        }
        tile.finish(); // lets go of the file until the next read
    };
    if (!run(job))
        return shared_->limits.Cancelled() ? Result::Failed : Result::TimedOut;
    if (job->result == Result::Found)
        data = job->data;
    error = job->error;
    return job->result;
}
