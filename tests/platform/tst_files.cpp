/*
 * Checks the helpers that turn free text into file names, place files in folders, find the
 * program's own folders and write files. Each test works in a temporary folder of its own where it
 * needs one. The folder test changes HOME and ZANDOR_HOME for the whole process, so a test added
 * after it sees the changed values.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "platform/files/Files.h"

using namespace zandor::platform;

class TstFiles : public QObject {
  Q_OBJECT
 private slots:
  // Runs of dots and path signs are replaced separately: "../../etc/passwd" has two "..", two "/"
  // before "etc" and one after, giving four underscores, "etc", one more and "passwd". Dots and
  // blanks at the ends are dropped, nothing left gives 未命名, and 300 characters are cut to 120.
  void cleanName_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain chinese") << QStringLiteral("新华书店CK_2024.05") << QStringLiteral("新华书店CK_2024.05");
    QTest::newRow("slashes") << QStringLiteral("a/b\\c") << QStringLiteral("a_b_c");
    QTest::newRow("parent") << QStringLiteral("../../etc/passwd") << QStringLiteral("____etc_passwd");
    QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("_");
    QTest::newRow("forbidden chars") << QStringLiteral("a:b*c?d\"e<f>g|h") << QStringLiteral("a_b_c_d_e_f_g_h");
    QTest::newRow("control chars") << QStringLiteral("a\nb\tc") << QStringLiteral("a_b_c");
    QTest::newRow("leading dot and blanks") << QStringLiteral("  .hidden. ") << QStringLiteral("hidden");
    QTest::newRow("empty") << QString() << QStringLiteral("未命名");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("未命名");
    QTest::newRow("long") << QString(300, u'书') << QString(120, u'书');
  }
  void cleanName() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(cleanFileName(in), out);
  }

  void fileStaysInFolder() {
    QTemporaryDir dir;
    for (const QString& evil : {QStringLiteral("../x.ddt"), QStringLiteral("/etc/passwd"), QStringLiteral(".."),
                                QStringLiteral("a/../../b")}) {
      // Whatever the name tries, the result must lie directly in the folder, not above it and not
      // in a subfolder.
      const QString p = fileInFolder(dir.path(), evil);
      QVERIFY(!p.isEmpty());
      QCOMPARE(QFileInfo(p).absolutePath(), QDir(dir.path()).absolutePath());
    }
  }

  void extension() {
    QCOMPARE(withExtension(QStringLiteral("a"), QStringLiteral("csv")), QStringLiteral("a.csv"));
    QCOMPARE(withExtension(QStringLiteral("a.CSV"), QStringLiteral("csv")), QStringLiteral("a.CSV"));
    // Another extension is kept and the wanted one added; only the same one, in either case,
    // counts as present.
    QCOMPARE(withExtension(QStringLiteral("a.xls"), QStringLiteral("xlsx")), QStringLiteral("a.xls.xlsx"));
  }

  void foldersOnDemand() {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    // An empty ZANDOR_HOME counts as not set, so the path falls back to the one under HOME.
    qputenv("ZANDOR_HOME", QByteArray());
    QCOMPARE(exportFolderPath(), home.path() + QStringLiteral("/Zandor软件导出"));
    QCOMPARE(programFolderPath(), home.path() + QStringLiteral("/.local/share/zandor"));
    QString err;
    const QString sub = ensureSubFolder(exportFolderPath(), QStringLiteral("资料系统"), &err);
    QVERIFY2(!sub.isEmpty(), qPrintable(err));
    QVERIFY(QFileInfo(sub).isDir());
    qputenv("ZANDOR_HOME", (home.path() + QStringLiteral("/prog/")).toUtf8());
    QCOMPARE(programFolderPath(), home.path() + QStringLiteral("/prog"));
  }

  void unwritableFolderLeavesNothing() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/ro");
    QVERIFY(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    // Root may write in spite of the permissions, so the failure could not be provoked.
    if (QFileInfo(folder).isWritable()) QSKIP("running with rights that ignore folder permissions");
    QString err;
    QVERIFY(!writeFileAtomically(folder + QStringLiteral("/x.txt"), "abc", &err));
    QVERIFY(err.contains(folder));
    QVERIFY(!ensureFolder(folder, &err));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  }

  void atomicReplace() {
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFileAtomically(p, "one"));
    QVERIFY(writeFileAtomically(p, "two"));
    QFile f(p);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("two"));
    // Hidden files are counted too: one entry means no temporary file stayed behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  }
};

QTEST_GUILESS_MAIN(TstFiles)
#include "tst_files.moc"
