/*
 * Writes tables to exchange files and reads them back, checking that values, field descriptions
 * and row counts survive the trip. The helpers writeFile and readBack drive a DdtWriter (open,
 * writeRow for each row, finish) and a DdtReader (open, then readRow until it returns false). A
 * file counts as written only once finish succeeds; a refused row makes finish fail and leaves
 * nothing on disk. The damage cases start from a good file, change its bytes and expect an error
 * text that tells the kind of damage and names the path.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ddt/DdtFile.h"
#include "tests/support/TestSupport.h"

using namespace zandor::platform;
using zandor::test::fileBytes;
using zandor::test::writeFileBytes;

namespace {

// Ten fields over nine types. Only BOOK_ID is required and only the two text fields carry a width.
// The order matters: sampleRows lines its values up with these fields by position alone.
QVector<DdtField> bookFields() {
  return {{QStringLiteral("BOOK_ID"), DdtType::Integer, 0, true},
          {QStringLiteral("ISBN"), DdtType::Text, 20, false},
          {QStringLiteral("BOOK_NAME"), DdtType::Text, 100, false},
          {QStringLiteral("PRICE"), DdtType::Decimal, 0, false},
          {QStringLiteral("RATE"), DdtType::Float, 0, false},
          {QStringLiteral("PUBLISH_DATE"), DdtType::Date, 0, false},
          {QStringLiteral("BUILD_TIME"), DdtType::DateTime, 0, false},
          {QStringLiteral("ALLOWUSE"), DdtType::Boolean, 0, false},
          {QStringLiteral("OPEN_AT"), DdtType::Time, 0, false},
          {QStringLiteral("PHOTO"), DdtType::Bytes, 0, false}};
}

// Values that a careless format would bend: 0.1 + 0.2 is not exactly 0.3 as a double, "-0.0050"
// must keep its trailing zeros, the time carries 999 ms, and the bytes start with a zero, hence
// the explicit length of 3. A field added to bookFields needs a value in each row here.
QVector<QVariantList> sampleRows() {
  return {
      {qint64(1), QStringLiteral("9787020002207"), QStringLiteral("红楼梦（上下）"), QStringLiteral("59.80"), 0.1 + 0.2,
       QDate(1996, 12, 1), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999)), true, QTime(8, 30),
       QByteArray("\x00\x01\xff", 3)},
      // NULL in every nullable field, and an empty text that must stay empty, not NULL
      {qint64(-9223372036854775807LL), QStringLiteral(""), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
       QVariant(), QVariant(), QVariant()},
      {qint64(9000001), QStringLiteral("'0012"), QStringLiteral("含\"引号\",逗号\n换行\t制表"),
       QStringLiteral("-0.0050"), -1e300, QDate(1, 1, 1), QDateTime(QDate(1900, 1, 1), QTime(0, 0)), false,
       QTime(0, 0), QByteArray()},
  };
}

// The first failure wins: once ok is false the remaining rows and finish are skipped, so
// errorString still tells about the row that was refused. err is touched only on failure.
bool writeFile(const QString& path, const QVector<DdtField>& fields, const QVector<QVariantList>& rows,
               QString* err = nullptr) {
  DdtWriter w;
  bool ok = w.open(path, QStringLiteral("bas_bookinfo"), fields);
  for (const auto& r : rows) ok = ok && w.writeRow(r);
  ok = ok && w.finish();
  if (!ok && err) *err = w.errorString();
  return ok;
}

// Reads every row; returns the error text (empty when the file read cleanly).
QString readBack(const QString& path, QVector<QVariantList>* rows = nullptr) {
  DdtReader r;
  if (!r.open(path)) return r.errorString();
  QVariantList row;
  // readRow returns false both at the end and on an error, so hasError has to tell them apart
  // afterwards. Rows read before an error stay in the caller's list.
  while (r.readRow(row))
    if (rows) rows->append(row);
  return r.hasError() ? r.errorString() : QString();
}

}  // namespace

// The slots share one temporary folder, removed with the object, so each test picks its own file
// names. A name used twice, as by data rows, finds the earlier file still there.
class TstDdt : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  void roundTripIsExact() {
    const QString path = dir_.filePath(QStringLiteral("图书资料20240501.ddt"));
    QString err;
    QVERIFY2(writeFile(path, bookFields(), sampleRows(), &err), qPrintable(err));

    DdtReader r;
    QVERIFY2(r.open(path), qPrintable(r.errorString()));
    QCOMPARE(r.tableName(), QStringLiteral("bas_bookinfo"));
    QCOMPARE(r.fields().size(), bookFields().size());
    for (int i = 0; i < r.fields().size(); ++i) {
      QCOMPARE(r.fields()[i].name, bookFields()[i].name);
      QCOMPARE(r.fields()[i].type, bookFields()[i].type);
      QCOMPARE(r.fields()[i].size, bookFields()[i].size);
      QCOMPARE(r.fields()[i].required, bookFields()[i].required);
    }
    // Looked up in lower case although the field was written as BOOK_NAME; it is the third field,
    // index 2.
    QCOMPARE(r.fieldIndex(QStringLiteral("book_name")), 2);
    // The count is known before a row has been read.
    QCOMPARE(r.declaredRowCount(), 3);

    const auto expected = sampleRows();
    QVariantList row;
    int n = 0;
    while (r.readRow(row)) {
      QCOMPARE(row.size(), expected[n].size());
      for (int c = 0; c < row.size(); ++c) {
        const QVariant& want = expected[n][c];
        // An invalid QVariant stands for NULL. The empty ISBN of the second row is valid, so it
        // skips this branch and must come back equal to an empty text; a NULL there would fail the
        // comparison below.
        if (!want.isValid()) {
          QVERIFY2(!row[c].isValid(), qPrintable(QStringLiteral("row %1 col %2 should be NULL").arg(n).arg(c)));
          continue;
        }
        QVERIFY2(row[c] == want, qPrintable(QStringLiteral("row %1 col %2: %3 != %4")
                                                .arg(n).arg(c).arg(row[c].toString(), want.toString())));
      }
      ++n;
    }
    // The loop also ends on a read error, so the clean end is checked on its own before the rows
    // are counted.
    QVERIFY2(r.atEnd(), qPrintable(r.errorString()));
    QCOMPARE(n, 3);
    // Empty text stays empty text
    QVERIFY(expected[1][1].toString().isEmpty());
  }

  // A table file is the owner's alone, a new one and one written over an
  // older file that others could read.
  void fileIsOwnersAlone() {
    const QString path = dir_.filePath(QStringLiteral("会员资料20240501.ddt"));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // The first pass creates the file. Its permissions are then opened to group and others, so the
    // second pass writes over a file that others could read.
    for (int pass = 0; pass < 2; ++pass) {
      QString err;
      QVERIFY2(writeFile(path, bookFields(), sampleRows(), &err), qPrintable(err));
      // The mask drops the flags Qt reports for the current user, which would otherwise spoil the
      // comparison.
      QCOMPARE(QFile::permissions(path) & (ownerOnly | others), ownerOnly);
      QVERIFY(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
  }

  void badValuesAreRefusedAndLeaveNoFile() {
    const QString path = dir_.filePath(QStringLiteral("bad.ddt"));
    DdtWriter w;
    QVERIFY(w.open(path, QStringLiteral("t"), {{QStringLiteral("PRICE"), DdtType::Decimal, 0, false}}));
    // A good row goes in first, to show that a later refusal spoils the whole file and not just
    // its own row.
    QVERIFY(w.writeRow({QStringLiteral("12.50")}));
    QVERIFY(!w.writeRow({QStringLiteral("12,50")}));
    QVERIFY(w.errorString().contains(QStringLiteral("PRICE")));
    QVERIFY(!w.finish());
    QVERIFY(!QFile::exists(path));
    // Looks for hidden files and for names that merely contain "bad", so a temporary file left
    // beside the target would be found too.
    QVERIFY(QDir(dir_.path()).entryList({QStringLiteral("*bad*")}, QDir::Files | QDir::Hidden).isEmpty());
  }

  // The field type travels as an int and is cast back in the test. Widths count characters, not
  // bytes: five ideographs fit a width of 5 though they take 15 bytes in UTF-8, and six do not. A
  // number fits an integer field only when it has no fraction: 12.0 does, 12.7 does not.
  void valuesThatDoNotFitAreRefused_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("fits");
    QTest::newRow("text for a boolean") << int(DdtType::Boolean) << 0 << QVariant(QStringLiteral("yes")) << false;
    QTest::newRow("2 for a boolean") << int(DdtType::Boolean) << 0 << QVariant(2) << false;
    QTest::newRow("1 for a boolean") << int(DdtType::Boolean) << 0 << QVariant(1) << true;
    QTest::newRow("12.7 for an integer") << int(DdtType::Integer) << 0 << QVariant(12.7) << false;
    QTest::newRow("12.0 for an integer") << int(DdtType::Integer) << 0 << QVariant(12.0) << true;
    QTest::newRow("\"12.7\" for an integer") << int(DdtType::Integer) << 0 << QVariant(QStringLiteral("12.7")) << false;
    QTest::newRow("text over its width") << int(DdtType::Text) << 5 << QVariant(QStringLiteral("红楼梦上下册")) << false;
    QTest::newRow("text at its width") << int(DdtType::Text) << 5 << QVariant(QStringLiteral("红楼梦上下")) << true;
    QTest::newRow("round double as decimal") << int(DdtType::Decimal) << 0 << QVariant(1e5) << true;
  }
  void valuesThatDoNotFitAreRefused() {
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QVariant, value);
    QFETCH(bool, fits);
    const QString path = dir_.filePath(QStringLiteral("fit.ddt"));
    // The data rows share this path. A file left by a row that fitted would make the check for a
    // missing file fail in the next refused one.
    QFile::remove(path);
    DdtWriter w;
    QVERIFY(w.open(path, QStringLiteral("t"), {{QStringLiteral("F"), static_cast<DdtType>(type), size, false}}));
    QCOMPARE(w.writeRow({value}), fits);
    if (!fits) {
      QVERIFY2(w.errorString().contains(QStringLiteral("字段 F")), qPrintable(w.errorString()));
      QVERIFY(!w.finish());
      QVERIFY(!QFile::exists(path));
      return;
    }
    QVERIFY(w.finish());
    QVector<QVariantList> rows;
    QCOMPARE(readBack(path, &rows), QString());
    // A double of 1e5 must be stored in plain digits, not as "1e+05".
    if (type == int(DdtType::Decimal)) QCOMPARE(rows[0][0], QVariant(QStringLiteral("100000")));
  }

  // Folders cannot be created under /proc, whatever rights the test runs with, so open itself must
  // fail and name the file.
  void unwritableFolderIsReported() {
    DdtWriter w;
    QVERIFY(!w.open(QStringLiteral("/proc/no/such/x.ddt"), QStringLiteral("t"), bookFields()));
    QVERIFY(w.errorString().contains(QStringLiteral("x.ddt")));
  }

  void damagedFilesGiveErrors_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("foreign") << 0 << QStringLiteral("不是本系统的交换文件");
    QTest::newRow("empty") << 1 << QStringLiteral("不是本系统的交换文件");
    QTest::newRow("truncated end") << 2 << QStringLiteral("截断");
    QTest::newRow("truncated middle") << 3 << QStringLiteral("截断");
    QTest::newRow("flipped byte") << 4 << QStringLiteral("已损坏");
    QTest::newRow("wrong version") << 5 << QStringLiteral("版本");
    QTest::newRow("huge length") << 6 << QStringLiteral("已损坏");
  }
  void damagedFilesGiveErrors() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    const QString good = dir_.filePath(QStringLiteral("good.ddt"));
    QVERIFY(writeFile(good, bookFields(), sampleRows()));
    // The good file is rebuilt for each data row, and the damage goes into a copy of its bytes.
    QByteArray b = fileBytes(good);
    const QString path = dir_.filePath(QStringLiteral("damaged.ddt"));
    switch (kind) {
      case 0: b = "ID;NAME\n1;x\n"; break;
      case 1: b.clear(); break;
      case 2: b.chop(5); break;
      case 3: b.truncate(b.size() / 2); break;
      // Flips a single bit 40 bytes before the end. The length stays right, so the reader has to
      // notice the changed content and say damaged, not cut off.
      case 4: b[b.size() - 40] = static_cast<char>(b[b.size() - 40] ^ 0x20); break;
      case 5: b[8] = 9; break;
      // The bytes ff ff ff 7f, lowest first, make 2147483647, the largest positive 32-bit length.
      // It is far more than the file holds, yet the message must be the one for damage, not for
      // truncation.
      case 6: {
        // Length of the table name says 2 GB.
        b[12] = '\xff', b[13] = '\xff', b[14] = '\xff', b[15] = '\x7f';
        break;
      }
    }
    QVERIFY(writeFileBytes(path, b));
    QVector<QVariantList> rows;
    const QString err = readBack(path, &rows);
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(err.contains(path));
  }

  void emptyTableRoundTrips() {
    const QString path = dir_.filePath(QStringLiteral("empty.ddt"));
    // No rows is a valid table: it reads back without an error and with an empty list.
    QVERIFY(writeFile(path, bookFields(), {}));
    QVector<QVariantList> rows;
    QCOMPARE(readBack(path, &rows), QString());
    QVERIFY(rows.isEmpty());
  }

  void manyRowsStream() {
    const QString path = dir_.filePath(QStringLiteral("many.ddt"));
    QVector<QVariantList> rows;
    DdtWriter w;
    QVERIFY(w.open(path, QStringLiteral("t"), bookFields()));
    // The fields vary with i so that a mixed-up row shows: row 12345 has the rate 12345.0 / 3 =
    // 4115, and row 29999 the title ending in 29999. The two last fields and BUILD_TIME are empty
    // throughout.
    for (int i = 0; i < 30000; ++i)
      QVERIFY(w.writeRow({qint64(i), QStringLiteral("978%1").arg(i, 10, 10, QChar(u'0')),
                          QStringLiteral("书名%1").arg(i), QStringLiteral("%1.50").arg(i % 100), double(i) / 3,
                          QDate(2000, 1, 1).addDays(i % 5000), QDateTime(), i % 2 == 0, QVariant(), QVariant()}));
    QVERIFY(w.finish());
    QCOMPARE(readBack(path, &rows), QString());
    QCOMPARE(rows.size(), 30000);
    QCOMPARE(rows[29999][2].toString(), QStringLiteral("书名29999"));
    QCOMPARE(rows[12345][4].toDouble(), 12345.0 / 3);
  }
};

QTEST_GUILESS_MAIN(TstDdt)
#include "tst_ddt.moc"
