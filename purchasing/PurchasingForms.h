#pragma once
// Registers the windows of purchasing with the window registry.
void registerPurchasingForms();
