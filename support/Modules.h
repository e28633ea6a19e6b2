#pragma once

#include "Exceptions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class DebugTrace;

// One module of the program: what it needs started before it, and its start and stop steps.
struct ModuleSpec {
    QString name;
    QStringList dependsOn;
    std::function<void()> start;
    std::function<void()> stop;
    // Traced modules write a start and a stop line to the debug trace; the trace module itself is not.
    bool traced = true;
};

// The program's explicit, ordered module start and stop. Modules start in dependency order (among
// modules free to start, in the order they were added), each one's start wrapped in the trace's
// LogInitializationBegin/End, and stop in the reverse order, each wrapped in LogFinalizationBegin/End.
//
// When a start throws, the modules already started are stopped in reverse and the error propagates;
// the failing module's start is left open in the trace, which then shows the broken pairing. A start
// that fails must undo its own partial work.
class ModuleRegistry {
public:
    explicit ModuleRegistry(DebugTrace& trace);

    // The registry of the process, traced by the process trace.
    static ModuleRegistry& instance();

    // Throws Exception when the name is taken or the modules are running.
    void add(ModuleSpec module);
    bool contains(const QString& name) const;

    // The start order; throws Exception on an unknown dependency or a cycle.
    QStringList order() const;

    // Starts every module not yet started. Throws the first start error after stopping the others.
    void startAll();
    // Stops the started modules in reverse order. Every stop runs even when one fails; the first
    // error is thrown at the end.
    void stopAll();

    QStringList started() const;

private:
    void stopStarted(); // stopAll on the way back from a failed start; its error is only reported
    const ModuleSpec& find(const QString& name) const;

    DebugTrace& trace_;
    std::vector<ModuleSpec> modules_;
    std::vector<const ModuleSpec*> started_;
};

// Starts the modules for the lifetime of the object, as main() needs them, and stops them at the
// end of the scope. A stop error at that point is reported through reportMessage.
class ScopedModules {
public:
    explicit ScopedModules(ModuleRegistry& registry = ModuleRegistry::instance());
    ~ScopedModules();
    ScopedModules(const ScopedModules&) = delete;
    ScopedModules& operator=(const ScopedModules&) = delete;

private:
    ModuleRegistry& registry_;
};
