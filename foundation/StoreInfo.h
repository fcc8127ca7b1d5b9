#pragma once
// Which shop this database is: read at login and again after a join
// changes the site's number.
#include <QString>

// The shop number (the site's own department) and its name.
struct StoreInfo {
  QString storeNo;
  QString storeName;
};
StoreInfo ReadStoreInfo();
// Puts the shop number and name into the logged-in state.
void LoadStoreInfo();
