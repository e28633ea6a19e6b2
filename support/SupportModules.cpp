#include "SupportModules.h"

#include "DebugTrace.h"
#include "Environment.h"
#include "FileStream.h"
#include "IniFile.h"
#include "LocalTime.h"
#include "Modules.h"
#include "MsgBuffer.h"

#include <exception>

namespace {
const QString debugModule = QStringLiteral("uKAVU_Debug");
const QString conversionsModule = QStringLiteral("uKavu_Conversions");
const QString libraryModule = QStringLiteral("qvlib10");
const QString systemModule = QStringLiteral("uKAVU_System");
const QString messagesModule = QStringLiteral("uQVMessages");
const QString kavuMessagesModule = QStringLiteral("uKAVU_Messages");

void addOnce(ModuleRegistry& registry, ModuleSpec module) {
    if (!registry.contains(module.name))
        registry.add(std::move(module));
}

void startLibrary() {
    initDbgLog();
    initfilecheck();
    processTimeTables().start();
}

void stopLibrary() {
    // The rest of the stop runs even when the debug log cannot be written; its error comes last.
    std::exception_ptr logError;
    try {
        DbgLog(QStringLiteral("Finalize qvLib10 begin (No end msg)"));
    } catch (const Exception&) {
        logError = std::current_exception();
    }
    processTimeTables().stop();
    donefilecheck();
    if (logError)
        std::rethrow_exception(logError);
}

void startSystem() {
    removeStaleTempFiles(iniPath()); // fixes the path of this run; tidies what killed runs left
    readHDName();
}
} // namespace

void registerSupportModules(ModuleRegistry& registry) {
    addOnce(registry,
            {debugModule, {}, [] { DebugTrace::instance().start(); }, [] { DebugTrace::instance().stop(); }, false});
    // The conversions keep no state; the module only takes its place in the trace.
    addOnce(registry, {conversionsModule, {debugModule}, {}, {}, true});
    addOnce(registry, {libraryModule, {debugModule, conversionsModule}, startLibrary, stopLibrary, true});
    addOnce(registry, {systemModule, {debugModule, conversionsModule}, startSystem, [] { releaseAppIni(); }, true});
    addOnce(registry, {messagesModule, {debugModule, systemModule}, msgBufStart, msgBufStop, true});
    // The second message module has no users in this program; it keeps its place in the trace.
    addOnce(registry, {kavuMessagesModule, {debugModule}, {}, {}, true});
}
