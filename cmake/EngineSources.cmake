# The engine: the sources that hold rules and services but no window. They
# are called by tests without a window and by worker threads, so none of
# them may include a widget header, directly or through a project header
# that does (check_engine_includes.cmake, run as the CTest case
# engine_has_no_widgets). A new rule or service file belongs here; a window
# never does.
set(ZANDOR_ENGINE_GLOBS
  platform/*/*.h platform/*/*.cpp
  foundation/AppState.* foundation/Conversions.* foundation/DailyBackup.* foundation/DataModule.*
  foundation/Db.* foundation/Decimal.* foundation/Formats.* foundation/PinyinTable.* foundation/Query.* foundation/QueryCondition.* foundation/RuleRefusal.*
  foundation/RightCodes.* foundation/Rights.* foundation/SchemaInstaller.* foundation/Settings.*
  foundation/EditState.* foundation/PartyKind.*
  */*Rules.h */*Rules.cpp
  documents/BillContext.* documents/BillDocument.* documents/BillKinds.* documents/BillLoader.*
  documents/BillPricing.* documents/BillPrinting.* documents/BillRecord.* documents/BillSaver.* documents/BillSlips.*
  documents/BillLineFiles.* documents/BillNumberMatch.* documents/CatalogueWriteBack.* documents/LineEntry.* documents/BookLookup.* documents/OutBillConversion.*
  masterdata/AreaTree.* masterdata/CategoryDictionary.* masterdata/PartnerExcel.*
  purchasing/Settlement.*
  inventory/TerminalFiles.*
  sales/SellConversions.* sales/SettlementDocument.* sales/SubscriptionRegister.*
  retail/AddMoney.* retail/HandOver.* retail/PointsExchange.* retail/Receipt.* retail/RetailPricing.*
  retail/RetailSale.* retail/RetailSaver.* retail/SuspendedSales.* retail/TillDevices.*
  reports/AnalyBook.* reports/BookClip.* reports/ReportQuery.* reports/SalesReports.* reports/SettlementReports.*
  admin/TemplateArchive.* admin/Upgrade.*)
# Not engine yet, as they still reach into windows: documents/BillAudit and
# BillFind (the order picker's header).
# Windows inside the platform layer:
set(ZANDOR_ENGINE_EXCLUDE_REGEX "platform/report/Report(Designer|Preview)\\.")
