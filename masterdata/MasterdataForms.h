#pragma once
// Registers the master-data windows by class name (see
// foundation/FormRegistry.h); the program calls it once at start-up.
void registerMasterdataForms();
