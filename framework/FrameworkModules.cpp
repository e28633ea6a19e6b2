/*
 * Adds two modules to the registry unless it already holds them. uKavu_Constants has empty start
 * and stop steps. uKAVU_Forms creates the global action list when it starts and frees it when it
 * stops. Both depend only on the support modules that are present, and Forms also depends on
 * Constants.
 */
#include "FrameworkModules.h"

#include "ActionList.h"
#include "Modules.h"

namespace {
// Keeps the registered names in their given order, so an absent support module never becomes a
// dependency.
QStringList present(const ModuleRegistry& registry, const QStringList& names) {
    QStringList result;
    for (const QString& name : names) {
        if (registry.contains(name))
            result << name;
    }
    return result;
}
} // namespace

void registerFrameworkModules(ModuleRegistry& registry) {
    const QStringList ground = present(
        registry, {QStringLiteral("uKAVU_Debug"), QStringLiteral("uKAVU_System"), QStringLiteral("uKavu_Conversions")});
    if (!registry.contains(QStringLiteral("uKavu_Constants"))) {
        // The named colours are constants of the build; the module keeps its place in the start order.
        registry.add(ModuleSpec{QStringLiteral("uKavu_Constants"), ground, [] {}, [] {}, true});
    }
    if (!registry.contains(QStringLiteral("uKAVU_Forms"))) {
        QStringList deps = ground;
        deps << QStringLiteral("uKavu_Constants");
        registry.add(ModuleSpec{QStringLiteral("uKAVU_Forms"), deps, [] { createActionList(); },
                                [] { freeActionList(); }, true});
    }
}
