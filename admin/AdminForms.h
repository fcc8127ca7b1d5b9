#pragma once
// Registers the windows of the administration folder with the window registry.
void registerAdminForms();
