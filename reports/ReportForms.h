#pragma once

// Registers the report and analysis windows with the window registry.
void registerReportForms();
