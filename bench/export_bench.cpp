// The book window's list print (打印&P: the template 书目预览 over the whole
// list, laid out to its last page in place of the preview window) and its
// export (acExcel: file dialog answered, the whole list written,
// "导出成功！") over the unfiltered catalogue, as .xlsx and .csv: time and the
// process's peak memory. The bare SQL of the same run reads every row of the
// list statement without laying out or writing anything.
//
//   export_bench [--print-only] [books ...]      default: 100000 1000000
// --print-only skips the exports (the .xlsx of 1M rows takes minutes).
// Sizes are best given in rising order, and the print runs before the
// exports: the peak memory of a process only grows.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>

#include "bench/BenchSupport.h"
#include "foundation/Conversions.h"
#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "platform/report/ReportEngine.h"

using namespace zandor;

namespace {

class FileResponder : public DialogResponder {
 public:
  int message(const MessageRequest& r) override {
    last = r.text;
    return BtnOk;
  }
  bool input(const InputRequest&, QString&) override { return false; }
  QString file(const FileRequest&) override { return path; }
  QString path, last;
};

double peakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  pinLocalTimeZone();
  QApplication app(argc, argv);
  FileResponder ui;
  setDialogResponder(&ui);
  QTemporaryDir dir;
  bool printOnly = false;
  for (int i = 1; i < argc; ++i) printOnly = printOnly || QByteArray(argv[i]) == "--print-only";
  const QString home = dir.filePath(QStringLiteral("home"));
  documents::InstallShippedTemplates(home + QStringLiteral("/print"));
  for (int books : bench::catalogueSizes(argc, argv)) {
    QString error;
    if (!bench::openCatalogue(books, &error)) {
      std::fprintf(stderr, "no bench catalogue: %s\n", qPrintable(error));
      return 1;
    }
    AppState() = TAppState();
    AppState().StoreNo = "01";
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().AppPath = home + u'/';
    auto w = std::make_unique<TBAS_Bookinfofrm>();
    w->show();
    if (!w->OpenQuery(w->SQL)) {
      std::fprintf(stderr, "the book list did not open\n");
      return 1;
    }
    auto bareRead = [&] {
      QElapsedTimer t;
      t.start();
      long long cells = 0;
      StreamedQueryModel bare(w->SQL, {});
      for (int r = 0; r < bare.rowCount(); ++r)
        for (int c = 0; c < bare.columnCount(); ++c) cells += bare.data(bare.index(r, c)).isValid();
      return bench::msSince(t);
    };
    // one line per measure: time, what it made, the bare read, memory
    auto report = [&](const QString& what, double real, const QString& made, double peak) {
      const double bareMs = bareRead();
      std::printf("%-*s %8d books  %8.1f s, %s | bare SQL %6.1f s | ratio %5.1f | peak memory %6.1f MB | "
                  "target memory < 150 MB: %s\n",
                  bench::kLabelWidth, qPrintable(what), books, real / 1000, qPrintable(made), bareMs / 1000,
                  real / bareMs, peak, peak < 150 ? "meets" : "misses");
      std::fflush(stdout);
    };
    {
      // the window's print key; the preview window replaced by laying the
      // report out to its last page
      int pages = 0;
      bool laidOut = false;
      QStringList warnings;
      platform::setReportPreviewOverride([&](platform::ReportEngine& e, QWidget*) {
        laidOut = e.layout({});
        pages = e.pagesReady();
        warnings = e.warnings();
        return platform::PrintResult::Cancelled;
      });
      ui.last.clear();
      QElapsedTimer t;
      t.start();
      w->acPrintExecute();
      const double real = bench::msSince(t);
      const double peak = peakMb();
      platform::setReportPreviewOverride(nullptr);
      if (!laidOut || !ui.last.isEmpty()) {
        std::fprintf(stderr, "the print failed: %s %s\n", qPrintable(ui.last), qPrintable(warnings.join(u',')));
        return 1;
      }
      report(QStringLiteral("print book list (laid out)"), real, QStringLiteral("%1 pages").arg(pages), peak);
    }
    for (const char* ext : {"csv", "xlsx"}) {
      if (printOnly) break;
      ui.path = dir.filePath(QStringLiteral("books%1.%2").arg(books).arg(QString::fromLatin1(ext)));
      ui.last.clear();
      QElapsedTimer t;
      t.start();
      w->acExcelExecute();
      const double real = bench::msSince(t);
      const double peak = peakMb();
      if (ui.last != QStringLiteral("导出成功！")) {
        std::fprintf(stderr, "the export failed: %s\n", qPrintable(ui.last));
        return 1;
      }
      report(QStringLiteral("export book list .%1").arg(QString::fromLatin1(ext)), real,
             QStringLiteral("file %1 MB").arg(QFile(ui.path).size() / 1048576.0, 0, 'f', 1), peak);
      QFile::remove(ui.path);
    }
    w->close();
    w.reset();
  }
  setDialogResponder(nullptr);
  db::closeConnection();
  return 0;
}
