#pragma once

class ModuleRegistry;

// Adds the framework's modules to the registry: "uKavu_Constants" (the named colours) and
// "uKAVU_Forms" (the global action list, created at its start and freed at its stop). They start
// after the support modules that the registry already holds.
void registerFrameworkModules(ModuleRegistry& registry);
