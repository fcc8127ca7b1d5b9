/*
 * Turns a table model into a file the user picks: a save dialog gives name and filter, these
 * become a format, encoding and path, and a writer then runs with them. ExportGrid,
 * ExportGridModel and ExportGridColumns narrow down to ExportGridWith, which owns the dialog and
 * the messages. Column kinds and scales come from the model's SQL record or, failing that, from
 * its header roles. StreamedQueryModel feeds long lists straight from libpq: its constructor
 * counts the rows and fetches the first, and reading cells then moves the stream forward, so rows
 * must be read in ascending order.
 */
#include "foundation/GridExport.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlField>
#include <QTableView>

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <libpq-fe.h>
#include <vector>

#include "foundation/Db.h"
#include "foundation/PgParams.h"
#include "foundation/Messages.h"
#include "platform/files/Files.h"

using namespace zandor::pgparams;  // numbered marks, parameter texts, type ids

namespace zandor {

namespace {
// These texts are both shown in the dialog and compared with the filter it returns, so the list
// and resolveGridExportTarget must use the same constants.
const QString kExcelFilter = QStringLiteral("Excel工作簿 (*.xlsx)");
const QString kTextFilter = QStringLiteral("文本文件 (*.txt)");
const QString kGbkTextFilter = QStringLiteral("文本文件(GBK编码) (*.txt)");
const QString kCsvFilter = QStringLiteral("逗号分隔文件 (*.csv)");
}  // namespace

QString gridExportFilter() {
  return kExcelFilter + QStringLiteral(";;") + kTextFilter + QStringLiteral(";;") + kGbkTextFilter +
         QStringLiteral(";;") + kCsvFilter;
}

GridExportTarget resolveGridExportTarget(const QString& chosenName, const QString& selectedFilter) {
  using platform::GridFormat;
  GridExportTarget t;
  // The Excel filter needs no branch, as GridExportTarget starts out as Xlsx with Utf8Bom; an
  // unknown filter ends there too.
  if (selectedFilter == kTextFilter) {
    t.format = GridFormat::Text;
  } else if (selectedFilter == kGbkTextFilter) {
    t.format = GridFormat::Text;
    t.encoding = platform::TextEncoding::Gbk;
  } else if (selectedFilter == kCsvFilter) {
    t.format = GridFormat::Csv;
  }
  // A typed extension of a file type we write says the type, whatever
  // filter is shown: "x.csv" is comma-separated, and "x.xls" is a workbook
  // saved as x.xlsx (never x.xls.xlsx).
  const QString suffix = QFileInfo(chosenName).suffix().toLower();
  if (suffix == u"csv") t.format = GridFormat::Csv;
  else if (suffix == u"txt" && t.format != GridFormat::Text) t.format = GridFormat::Text;
  else if (suffix == u"xls" || suffix == u"xlsx") t.format = GridFormat::Xlsx;
  // Only text files may keep the GBK choice. "a.txt" under the GBK filter stays GBK, while "a.csv"
  // under that filter has become Csv above and goes back to Utf8Bom here.
  if (t.format != GridFormat::Text) t.encoding = platform::TextEncoding::Utf8Bom;
  QString name = chosenName;
  if (suffix == u"xls") name.chop(4);
  t.path = platform::withExtension(name, platform::gridFormatExtension(t.format));
  return t;
}

// Walks the header by visual position and maps each to its model column, so moved columns keep the
// order on screen. With columns 0, 1, 2, where 2 was dragged to the front and 0 is hidden, the
// result is 2, 1.
QVector<int> visibleColumns(const QTableView& view) {
  QVector<int> cols;
  const QHeaderView* h = view.horizontalHeader();
  for (int v = 0; v < h->count(); ++v) {
    const int logical = h->logicalIndex(v);
    if (!h->isSectionHidden(logical)) cols << logical;
  }
  return cols;
}

// An empty `columns` means every column of the model. The numbers are model columns, and the
// output keeps their order. With a view, a column 75 pixels wide gets (75 - 5) / 7 = 10
// characters, and one of 20 pixels gets the minimum of 4.
QVector<platform::GridColumn> gridExportColumns(const QAbstractItemModel& model, const QVector<int>& columns,
                                                const QTableView* view) {
  using platform::GridColumn;
  QVector<int> cols = columns;
  if (cols.isEmpty())
    for (int c = 0; c < model.columnCount(); ++c) cols << c;
  const auto* query = qobject_cast<const QSqlQueryModel*>(&model);
  // StreamedQueryModel declares no Q_OBJECT, so qobject_cast cannot be used to find it.
  const auto* streamed = dynamic_cast<const StreamedQueryModel*>(&model);
  // Any other model leaves the record empty, which sends its columns to the header roles below.
  const QSqlRecord rec = query ? query->record() : streamed ? streamed->record() : QSqlRecord();
  QVector<GridColumn> out;
  for (int c : cols) {
    GridColumn g;
    g.column = c;
    if (c < rec.count()) {
      const QSqlField f = rec.field(c);
      switch (f.metaType().id()) {
        case QMetaType::Double:
          // numeric(14,2) money keeps two decimals, numeric(12,4) prices four
          g.kind = GridColumn::Kind::Number;
          // A scale outside 0 to 10, such as the -1 of a numeric declared without one, is passed
          // on as -1.
          g.decimals = f.precision() >= 0 && f.precision() <= 10 ? f.precision() : -1;
          break;
        case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::UInt:
        case QMetaType::ULongLong:
          g.kind = GridColumn::Kind::Number;
          g.decimals = 0;
          break;
        case QMetaType::QDate: g.kind = GridColumn::Kind::Date; break;
        case QMetaType::QDateTime: g.kind = GridColumn::Kind::DateTime; break;
        case QMetaType::QString: g.kind = GridColumn::Kind::Text; break;
        default: break;
      }
    } else if (!rec.count()) {
      // a model of its own says what its columns hold
      const QVariant kind = model.headerData(c, Qt::Horizontal, platform::GridColumnKindRole);
      if (kind.isValid()) {
        g.kind = static_cast<GridColumn::Kind>(kind.toInt());
        const QVariant decimals = model.headerData(c, Qt::Horizontal, platform::GridColumnDecimalsRole);
        if (decimals.isValid()) g.decimals = decimals.toInt();
      }
    }
    // A grid pixel is about a seventh of a workbook character.
    if (view && c < view->horizontalHeader()->count() && !view->isColumnHidden(c))
      g.width = std::max(4.0, (view->columnWidth(c) - 5) / 7.0);
    out << g;
  }
  return out;
}

// --- StreamedQueryModel ------------------------------------------------------

struct StreamedQueryModel::Stream {
  QString connection;
  PGconn* conn = nullptr;
  PGresult* row = nullptr;  // the current row (single-row mode)
  // One type per result column, in column order; data() chooses the conversion of a cell by it.
  std::vector<Oid> types;
  // The number of the row held in `row`, counted from 0; it only grows.
  int at = -1;
  bool streaming = false;  // the rows' statement was sent
  // Every result of the statement has been read, so the destructor has nothing to cancel.
  bool done = false;
  bool ended = false;  // the transaction was closed

  ~Stream() {
    if (row) PQclear(row);
    if (conn) {
      // an export left early: drop the rest of the rows
      if (streaming && !done) {
        // The cancel only asks the server to stop. What is already on its way must still be read
        // until PQgetResult gives null, before the rollback can be sent.
        if (PGcancel* c = PQgetCancel(conn)) {
          char buf[256];
          PQcancel(c, buf, sizeof buf);
          PQfreeCancel(c);
        }
        while (PGresult* r = PQgetResult(conn)) PQclear(r);
      }
      if (!ended) PQclear(PQexec(conn, "rollback"));
    }
    // This comes last: `conn` is borrowed from the Qt connection of this name, so it must not be
    // used after the close, nor freed with PQfinish here.
    if (!connection.isEmpty()) db::closeConnection(connection);
  }
};

// Opens the connection, begins the transaction, counts, sends the statement and fetches the first
// row, in that order. On a failure it returns early with error_ set, so callers check ok() before
// using the model; Stream's destructor tidies up whatever was reached.
StreamedQueryModel::StreamedQueryModel(const QString& sql, const QVariantList& params, QObject* parent)
    : QAbstractTableModel(parent), s_(std::make_unique<Stream>()) {
  // Qt keeps connections by name, so each model takes a new number; the atomic counter keeps names
  // distinct even across threads.
  static std::atomic<int> serial{0};
  s_->connection = QStringLiteral("zandor_stream_%1").arg(++serial);
  QSqlDatabase db = db::cloneMain(s_->connection);
  const QVariant h = db.isOpen() ? db.driver()->handle() : QVariant();
  // The driver's handle is a QVariant that holds a PGconn*, so constData() points to that pointer
  // and is dereferenced once.
  s_->conn = h.isValid() ? *static_cast<PGconn* const*>(h.constData()) : nullptr;
  if (!s_->conn) {
    error_ = db.lastError().text();
    if (error_.isEmpty()) error_ = QStringLiteral("no PostgreSQL connection");
    return;
  }
  const ParamTexts values(params);
  const QByteArray numbered = numberedMarks(sql);
  // Takes over the result and clears it, after copying its message. A null result means the call
  // itself failed, and the message is then read from the connection.
  auto failed = [this](PGresult* r) {
    error_ = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(s_->conn)).trimmed();
    if (r) PQclear(r);
    db::logError(QStringLiteral("export"), error_);
  };
  // one snapshot for the count and the rows
  PGresult* r = PQexec(s_->conn, "begin isolation level repeatable read read only");
  if (PQresultStatus(r) != PGRES_COMMAND_OK) { failed(r); return; }
  PQclear(r);
  // The statement is wrapped as a subquery, so it must be a single select without a closing
  // semicolon. The same parameters are bound here and for the rows below.
  r = PQexecParams(s_->conn, ("select count(*) from (" + numbered + ") zandor_rows").constData(), values.count(),
                   nullptr, values.values(), nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) { failed(r); return; }
  rows_ = QByteArray(PQgetvalue(r, 0, 0)).toInt();
  PQclear(r);
  // Single-row mode has to be set right after sending and before the first PQgetResult. The last 0
  // asks for results as text, which data() relies on when it converts cells.
  if (!PQsendQueryParams(s_->conn, numbered.constData(), values.count(), nullptr, values.values(), nullptr, nullptr, 0) ||
      !PQsetSingleRowMode(s_->conn))
    { failed(nullptr); return; }
  s_->streaming = true;
  // the first row (or the empty result) tells the columns
  s_->row = PQgetResult(s_->conn);
  const ExecStatusType st = PQresultStatus(s_->row);
  if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK) {
    // Taken out of the stream first, as failed() clears it and the destructor would otherwise
    // clear it a second time.
    PGresult* bad = s_->row;
    s_->row = nullptr;
    s_->done = true;
    while (PGresult* rest = PQgetResult(s_->conn)) PQclear(rest);
    rows_ = 0;
    failed(bad);
    return;
  }
  for (int c = 0; c < PQnfields(s_->row); ++c) {
    const Oid oid = PQftype(s_->row, c);
    s_->types.push_back(oid);
    QSqlField f(QString::fromUtf8(PQfname(s_->row, c)), metaTypeOf(oid));
    // PostgreSQL packs precision and scale into the modifier and adds 4. For numeric(12,4) it is
    // 12 * 65536 + 4 + 4 = 786440; less 4, the low 16 bits give the scale 4. An undeclared scale
    // gives -1 and leaves the precision unset.
    const int mod = PQfmod(s_->row, c);
    if (oid == kNumeric && mod >= 4) f.setPrecision((mod - 4) & 0xffff);
    record_.append(f);
  }
  if (st == PGRES_SINGLE_TUPLE) {
    s_->at = 0;
  } else {
    // An empty result still described its columns, so the record is complete although there is no
    // row to hold.
    PQclear(s_->row);
    s_->row = nullptr;
    s_->done = true;
    while (PGresult* rest = PQgetResult(s_->conn)) PQclear(rest);
    rows_ = 0;
  }
}

StreamedQueryModel::~StreamedQueryModel() = default;

// Drops rows until `row` is the current one. From row 0, asking for row 2 frees rows 0 and 1;
// asking for row 1 afterwards skips the loop and returns false. It can be const because the
// position lives behind s_.
bool StreamedQueryModel::advanceTo(int row) const {
  Stream& s = *s_;
  while (s.row && s.at < row) {
    PQclear(s.row);
    s.row = PQgetResult(s.conn);
    // libpq reports a null result as PGRES_FATAL_ERROR, so null also takes the path to the end.
    if (PQresultStatus(s.row) == PGRES_SINGLE_TUPLE) {
      ++s.at;
      continue;
    }
    // the end (PGRES_TUPLES_OK) or an error: no further rows
    if (s.row) PQclear(s.row);
    s.row = nullptr;
    while (PGresult* rest = PQgetResult(s.conn)) PQclear(rest);
    s.done = true;
    // end the snapshot now: a preview may stay open long after the last row
    PQclear(PQexec(s.conn, "rollback"));
    // Keeps the destructor from sending a second rollback.
    s.ended = true;
  }
  return s.row && s.at == row;
}

int StreamedQueryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int StreamedQueryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : record_.count(); }

QVariant StreamedQueryModel::data(const QModelIndex& index, int role) const {
  // The role is tested before advanceTo(), so a request for a font or colour does not move the
  // stream and lose rows.
  if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || !advanceTo(index.row())) return {};
  const int c = index.column();
  if (c < 0 || c >= int(s_->types.size()) || PQgetisnull(s_->row, 0, c)) return {};
  const QString text = QString::fromUtf8(PQgetvalue(s_->row, 0, c));
  switch (s_->types[c]) {
    case kBool: return text == u"t";
    case kInt2: case kInt4: return text.toInt();
    case kInt8: return text.toLongLong();
    case kFloat4: case kFloat8: return text.toDouble();
    case kDate: return QDate::fromString(text, Qt::ISODate);
    case kTimestamp: case kTimestampTz: {
      // "2026-12-01 08:30:00.123" (a zone suffix of timestamptz dropped)
      QString t = text.left(26);
      if (t.size() > 10) t[10] = u'T';
      static const QRegularExpression zoneSuffix(QStringLiteral("[+-]\\d\\d(:?\\d\\d)?$"));  // compiled once
      const int zone = t.indexOf(zoneSuffix, 19);
      if (zone > 0) t.truncate(zone);
      return QDateTime::fromString(t.left(23), Qt::ISODateWithMs);
    }
    default: return text;  // numeric stays exact text
  }
}

QVariant StreamedQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
    // A caption set by setHeaderData() goes before the statement's own column name, which record()
    // keeps unchanged.
    const auto it = captions_.find(section);
    if (it != captions_.end()) return *it;
    if (section >= 0 && section < record_.count()) return record_.fieldName(section);
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

bool StreamedQueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole)) return false;
  captions_.insert(section, value);
  Q_EMIT headerDataChanged(orientation, section, section);
  return true;
}

}  // namespace zandor

bool ExportGridModel(QAbstractItemModel* model, const QVector<int>& columns, const QString& proposedName) {
  if (!model) return false;
  return ExportGridColumns(model, zandor::gridExportColumns(*model, columns), proposedName);
}

bool ExportGridColumns(QAbstractItemModel* model, const QVector<zandor::platform::GridColumn>& columns,
                       const QString& proposedName) {
  if (!model) return false;
  return ExportGridWith(
      [&](const zandor::GridExportTarget& target, QString* error, bool*) {
        // This writer never sets `stopped`, so any failure shows the message. Capturing by
        // reference works because ExportGridWith calls the writer before it returns.
        return zandor::platform::exportModelColumns(*model, columns, target.path, target.format, error,
                                                    target.encoding);
      },
      proposedName);
}

bool ExportGridWith(const std::function<bool(const zandor::GridExportTarget&, QString* error, bool* stopped)>& write,
                    const QString& proposedName) {
  QString folder = zandor::platform::exportFolderPath();
  zandor::platform::ensureFolder(folder);  // only a proposal; the user may pick another folder
  QString filter;
  const QString chosen = ChooseSaveFile(QStringLiteral("输出"), folder + u'/' + proposedName,
                                        zandor::gridExportFilter(), &filter);
  if (chosen.isEmpty()) return false;
  const zandor::GridExportTarget target = zandor::resolveGridExportTarget(chosen, filter);
  QString error;
  bool stopped = false;
  if (!write(target, &error, &stopped)) {
    // A stop by the user is neither logged nor reported.
    if (stopped) return false;
    zandor::db::logError(QStringLiteral("grid export"), error);
    // The reason (a full disk, a character GBK cannot hold) goes below the message.
    ShowMsgBox(QStringLiteral("导出文件失败或没安装Excel！") + u'\n' + error, zandor::appTitle(), 0);
    return false;
  }
  ShowMsgBox(QStringLiteral("导出成功！"), zandor::appTitle(), 2);
  return true;
}

bool ExportGrid(QTableView* view, const QString& proposedName) {
  if (!view || !view->model()) return false;
  // The view is passed along as well, so that the file takes over its column widths.
  return ExportGridColumns(view->model(), zandor::gridExportColumns(*view->model(), zandor::visibleColumns(*view), view),
                           proposedName);
}
