#pragma once

#include "WorkerPriority.h"

#include <QThreadPool>
#include <memory>
#include <utility>

// Lets go of what is held on a worker thread of the application's pool. Giving back the memory of a
// big reply, its table or its map (hundreds of megabytes, in millions of blocks) takes long, so the
// GUI thread hands its last reference over instead of freeing it itself. What others still share
// stays theirs; only this reference goes.
template <typename T> void ReleaseInBackground(T held) {
    if constexpr (requires { held == nullptr; })
        if (held == nullptr)
            return;
    auto box = std::make_shared<T>(std::move(held));
    QThreadPool::globalInstance()->start([box = std::move(box)]() mutable {
        yieldToGuiThread();
        box.reset();
    });
}
