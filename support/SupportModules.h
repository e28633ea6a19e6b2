#pragma once

class ModuleRegistry;

// Adds the support layer's modules to the registry, in their start order: "uKAVU_Debug" (the start-up
// trace: first to start, last to stop), "uKavu_Conversions", "qvlib10" (file checks, developer debug
// log, time tables), "uKAVU_System" (INI path, HDName) and the message modules "uQVMessages" and
// "uKAVU_Messages". Modules already in the registry are left as they are.
void registerSupportModules(ModuleRegistry& registry);
