// The book window's export (acExcel: file dialog answered, the whole list
// written, "导出成功！") over the unfiltered catalogue, as .xlsx and .csv:
// time and the process's peak memory. The bare SQL of the same run reads
// every row of the list statement without writing a file.
//
//   export_bench [books ...]      default: 100000 1000000
// Sizes are best given in rising order: the peak memory of a process only
// grows.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>

#include "bench/BenchSupport.h"
#include "foundation/AppState.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "masterdata/BAS_Bookinfofrm.h"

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
  QApplication app(argc, argv);
  FileResponder ui;
  setDialogResponder(&ui);
  QTemporaryDir dir;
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
    auto w = std::make_unique<TBAS_Bookinfofrm>();
    w->show();
    if (!w->OpenQuery(w->SQL)) {
      std::fprintf(stderr, "the book list did not open\n");
      return 1;
    }
    for (const char* ext : {"csv", "xlsx"}) {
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
      t.restart();
      long long cells = 0;
      {
        StreamedQueryModel bare(w->SQL, {});
        for (int r = 0; r < bare.rowCount(); ++r)
          for (int c = 0; c < bare.columnCount(); ++c) cells += bare.data(bare.index(r, c)).isValid();
      }
      const double bareMs = bench::msSince(t);
      std::printf("%-34s %8d books  %8.1f s, file %.1f MB | bare SQL %6.1f s | ratio %5.1f | peak memory %6.1f MB | "
                  "target memory < 150 MB: %s\n",
                  qPrintable(QStringLiteral("export book list .%1").arg(QString::fromLatin1(ext))), books, real / 1000,
                  QFile(ui.path).size() / 1048576.0, bareMs / 1000, real / bareMs, peak,
                  peak < 150 ? "meets" : "misses");
      std::fflush(stdout);
      QFile::remove(ui.path);
    }
    w->close();
    w.reset();
  }
  setDialogResponder(nullptr);
  db::closeConnection();
  return 0;
}
