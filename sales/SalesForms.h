#pragma once
// Registers the windows of sales with the window registry.
void registerSalesForms();
