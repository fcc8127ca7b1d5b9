#pragma once
// Registers the windows of this folder with the window registry; the
// program calls it once at start-up.
void registerDocumentForms();
