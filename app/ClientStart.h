#pragma once

#include "FrameworkModules.h"
#include "MessageBoxes.h"
#include "Modules.h"
#include "Styles.h"
#include "SupportModules.h"

#include <QString>
#include <cstdio>
#include <memory>

// The start-up shared by the program and its picture tools.

inline const QString cClientTitle = QStringLiteral("Teko Brimfold Client");

// Registers and starts the support and framework modules, then sets the dark look and the
// application title. The modules stop when the result is destroyed, so it must outlive the windows.
// Throws when a module cannot start.
inline std::unique_ptr<ScopedModules> startClient() {
    ModuleRegistry& registry = ModuleRegistry::instance();
    registerSupportModules(registry);
    registerFrameworkModules(registry);
    auto modules = std::make_unique<ScopedModules>(registry);
    activateStyle(cOnyxBlue);
    setApplicationTitle(cClientTitle);
    return modules;
}

// The picture tools run unattended: a message box goes to stderr as "caption: text".
inline void printMessageBoxes() {
    setMessageBoxSink([](const QString& caption, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    });
}
