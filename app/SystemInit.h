#pragma once
// System initialisation: empties the business data of the shop (and, when
// asked, the catalogue, stock, partners and members). Administrator only,
// only after today's backup, with the password checked in the database, and
// all in one transaction: it is done completely or not at all.
#include <functional>

// `runBackup` opens the backup window (used when today's backup is missing).
void RunSystemInitialisation(const std::function<void()>& runBackup);
