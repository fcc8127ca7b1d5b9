#pragma once

// Registers the retail windows (the till and its dialogs) with the window registry.
void registerRetailForms();
