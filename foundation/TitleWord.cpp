#include "foundation/TitleWord.h"

#include "foundation/Query.h"

namespace zandor {

namespace {
// Where the terms do not pay, the plain "ilike" (measured at a million
// books):
//  - a single character: a common one is in a good part of the catalogue,
//    and the planner, which takes the terms and the "ilike" for
//    independent, then expects a few hundred rows where there are hundreds
//    of thousands and looks each up by key (twice the plain search's time);
//  - initials: latin letters have trigrams, whose index serves three
//    letters and more better than pairs do, and a pair of initials is too
//    common for its terms to beat reading the catalogue.
bool plainSearch(BookText column, const QString& word) {
  return column == BookText::Initials || word.toUcs4().size() < 2;
}

QString plain(const QString& column, const QString& word, QVariantList* params) {
  *params << likeContains(word);
  return column + QStringLiteral(" ilike ?");
}
}  // namespace

// The "ilike" beside the terms is written on coalesce() so that no trigram
// index takes it: Chinese characters give no trigrams, and the trigram
// index would be read whole (0.3 - 0.5 s at a million titles) before the
// terms' few candidates are checked.
QString bookTextContains(BookText column, const QString& word, QVariantList* params, const QString& alias) {
  const QString p = alias.isEmpty() ? QString() : alias + u'.';
  const bool title = column == BookText::Title;
  const QString text = p + (title ? QStringLiteral("book_name") : QStringLiteral("name_jp"));
  if (plainSearch(column, word)) return plain(text, word, params);
  *params << word << likeContains(word);
  return u'(' + p + (title ? QStringLiteral("name_terms") : QStringLiteral("jp_terms")) +
         QStringLiteral(" @> zandor_word_terms(?) and coalesce(") + text + QStringLiteral(", '') ilike ?)");
}

// The matching books are found first, once (an init plan), and the rows
// are then reached by key for each of them. Written as "in (select ...)",
// the planner estimated the matches from the terms and the "ilike" taken
// as independent (one title, whatever the word) and, for a cursor, walked
// every stock row in key order, testing each against the matched titles:
// seconds to minutes under load, or milliseconds, depending on which
// statistics the stock table last had. An array leaves it no such choice.
// For rows read in id order a common word goes the other way: gathering
// its hundreds of thousands of books before the first row costs seconds,
// while the rows in id order meet the first page's matches after a few
// thousand, so each row's own title is tested as it comes. Which one is
// judged from the planner's estimate of the word's terms
// (zandor_title_word_common): counting a common word's books would itself
// read its whole list in the terms' index.
QString bookIdWithTextContaining(const QString& bookId, const QString& rowsText, BookText column, const QString& word,
                                 QVariantList* params, int commonFrom, QSqlDatabase db) {
  if (plainSearch(column, word)) return plain(rowsText, word, params);
  if (commonFrom > 0 && column == BookText::Title) {
    TbtAdoQuery q(db);
    if (q.OpenSQL(QStringLiteral("select zandor_title_word_common(?, ?)"), {word, commonFrom}) && !q.eof() &&
        q.value(0).toBool()) {
      // on coalesce() for the reason above: no trigram index takes it
      *params << likeContains(word);
      return QStringLiteral("coalesce(") + rowsText + QStringLiteral(", '') ilike ?");
    }
  }
  return bookId + QStringLiteral(" = any(array(select zw.book_id from bas_bookinfo zw where ") +
         bookTextContains(column, word, params, QStringLiteral("zw")) + QStringLiteral("))");
}

}  // namespace zandor
