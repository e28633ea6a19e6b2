#pragma once

#include "WorkerPriority.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <utility>

// Runs work() on the application's thread pool and hands its result to done() on the receiver's
// thread. When the receiver is gone by then, the result is dropped; work() holds what it reads.
template <typename T, typename Work, typename Done> void runInBackground(QObject* receiver, Work work, Done done) {
    auto* watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, done = std::move(done)]() mutable {
        if (watcher->future().resultCount() > 0)
            done(watcher->future().takeResult());
        watcher->deleteLater();
    });
    auto promise = std::make_shared<QPromise<T>>();
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        yieldToGuiThread();
        promise->addResult(work());
        promise->finish();
    });
}
