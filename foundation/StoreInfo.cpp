#include "foundation/StoreInfo.h"

#include "foundation/AppState.h"
#include "foundation/Query.h"

StoreInfo ReadStoreInfo() {
  StoreInfo s;
  TbtAdoQuery q;
  // the shop number is the site's own (each site of a chain has another)
  if (q.OpenSQL(QStringLiteral("select zandor_shop_no() as store_no")) && !q.eof())
    s.storeNo = q.str(QStringLiteral("store_no"));
  if (q.OpenSQL(QStringLiteral("select store_name from bas_department where store_no = ?"), {s.storeNo}) && !q.eof())
    s.storeName = q.str(QStringLiteral("store_name"));
  return s;
}

void LoadStoreInfo() {
  const StoreInfo s = ReadStoreInfo();
  AppState().StoreNo = s.storeNo;
  AppState().StoreName = s.storeName;
}
