/*
 * Keeps a list of named modules with their dependencies and computes a start order by repeatedly
 * taking the first module whose dependencies are already placed. Modules start in that order, and
 * each started one is recorded. Stopping walks that record backwards, and traced modules get trace
 * calls around each start and stop. A failing start unwinds the modules already started and
 * rethrows, while stop errors are gathered and the first one is rethrown at the end. ScopedModules
 * ties startAll and stopAll to a scope.
 */
#include "Modules.h"

#include "DebugTrace.h"
#include "Reporter.h"

#include <algorithm>
#include <exception>

namespace {
// The captured error is rethrown to learn its kind, since an exception_ptr does not reveal its
// type; any other kind gets a generic text.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

ModuleRegistry::ModuleRegistry(DebugTrace& trace) : trace_(trace) {}

ModuleRegistry& ModuleRegistry::instance() {
    static ModuleRegistry registry(DebugTrace::instance());
    return registry;
}

void ModuleRegistry::add(ModuleSpec module) {
    // started_ holds pointers into modules_, and adding while anything runs could move the vector
    // and leave those pointers dangling; this check keeps them valid.
    if (!started_.empty())
        throw Exception(QStringLiteral("Module ") + module.name + QStringLiteral(" added while the modules run"));
    if (contains(module.name))
        throw Exception(QStringLiteral("Module ") + module.name + QStringLiteral(" is already registered"));
    modules_.push_back(std::move(module));
}

bool ModuleRegistry::contains(const QString& name) const {
    return std::any_of(modules_.begin(), modules_.end(), [&](const ModuleSpec& m) { return m.name == name; });
}

const ModuleSpec& ModuleRegistry::find(const QString& name) const {
    for (const ModuleSpec& m : modules_)
        if (m.name == name)
            return m;
    throw Exception(QStringLiteral("Unknown module ") + name);
}

QStringList ModuleRegistry::order() const {
    for (const ModuleSpec& m : modules_)
        for (const QString& dep : m.dependsOn)
            if (!contains(dep))
                throw Exception(QStringLiteral("Module ") + m.name + QStringLiteral(" needs unknown module ") + dep);

    // Repeatedly take the first module, in the order added, whose dependencies are all placed.
    QStringList placed;
    // Each pass scans every module, so ordering is quadratic in the module count. If A needs B and
    // A was added first, the first pass places B and the second places A.
    while (placed.size() < qsizetype(modules_.size())) {
        const auto next = std::find_if(modules_.begin(), modules_.end(), [&](const ModuleSpec& m) {
            return !placed.contains(m.name) && std::all_of(m.dependsOn.begin(), m.dependsOn.end(),
                                                           [&](const QString& dep) { return placed.contains(dep); });
        });
        // No module is free while some remain unplaced, which can only mean a cycle, because
        // unknown dependencies were already rejected above.
        if (next == modules_.end()) {
            QStringList waiting;
            for (const ModuleSpec& m : modules_)
                if (!placed.contains(m.name))
                    waiting << m.name;
            throw Exception(QStringLiteral("Modules depend on each other in a cycle: ") +
                            waiting.join(QStringLiteral(", ")));
        }
        placed << next->name;
    }
    return placed;
}

void ModuleRegistry::startAll() {
    const QStringList names = order();
    for (const QString& name : names) {
        const ModuleSpec& module = find(name);
        // Skips a module that an earlier call already started, compared by its address in
        // modules_.
        if (std::find(started_.begin(), started_.end(), &module) != started_.end())
            continue;
        if (module.traced)
            trace_.LogInitializationBegin(module.name);
        try {
            if (module.start)
                module.start();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            stopStarted();
            std::rethrow_exception(error);
        }
        if (module.traced)
            trace_.LogInitializationEnd(module.name);
        started_.push_back(&module);
    }
}

void ModuleRegistry::stopAll() {
    std::exception_ptr first;
    while (!started_.empty()) {
        // The module is popped before its stop runs, so a stop that throws is not retried and the
        // loop always ends.
        const ModuleSpec& module = *started_.back();
        started_.pop_back();
        if (module.traced)
            trace_.LogFinalizationBegin(module.name);
        try {
            if (module.stop)
                module.stop();
        } catch (...) {
            // The stop line stays open, as a failed start does; the other modules still stop.
            if (!first)
                first = std::current_exception();
            // Skips the end line for the failed stop.
            continue;
        }
        if (module.traced)
            trace_.LogFinalizationEnd(module.name);
    }
    if (first)
        std::rethrow_exception(first);
}

void ModuleRegistry::stopStarted() {
    try {
        stopAll();
    } catch (...) {
        // The start error is the one that propagates; a stop error on the way back is only reported.
        reportMessage(QString(), errorText(std::current_exception()));
    }
}

QStringList ModuleRegistry::started() const {
    QStringList names;
    for (const ModuleSpec* m : started_)
        names << m->name;
    return names;
}

ScopedModules::ScopedModules(ModuleRegistry& registry) : registry_(registry) {
    registry_.startAll();
}

ScopedModules::~ScopedModules() {
    try {
        registry_.stopAll();
    } catch (...) {
        // A destructor must not let the error escape, so the error is reported here instead.
        reportMessage(QString(), errorText(std::current_exception()));
    }
}
