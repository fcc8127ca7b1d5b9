#pragma once
// Registers the windows of the master-data layer with the form registry.
void registerMasterdataForms();
