#pragma once
// A typed word searched in the catalogue's titles or pinyin initials. At a
// large catalogue the plain "ilike '%word%'" reads every title; the stored
// short terms of each book (masterdata/schema/195_short_term_indexes.sql)
// and their index hand over the few books that hold the word's pairs, and
// the "ilike" beside them keeps the exact meaning. Every title or initials
// search by a word over the catalogue goes through here, which decides
// for which words the terms pay (TitleWord.cpp).
#include <QString>
#include <QSqlDatabase>
#include <QVariantList>

#include "foundation/Db.h"

namespace zandor {

enum class BookText { Title, Initials };  // BOOK_NAME, NAME_JP

// "The book's title (initials) contains `word`", the word's characters
// taken as they are ("%" and "_" included), for a statement that reads
// BAS_BOOKINFO under `alias` (empty: unaliased). Appends its values to
// *params. `word` must not be empty.
QString bookTextContains(BookText column, const QString& word, QVariantList* params, const QString& alias = {});

// A title word in this many books or more, and in one title of a hundred
// or more, is common: rows read in id order meet its first matches soon.
inline constexpr int kCommonWordBooks = 1000;

// The same for rows that carry the book's id (`bookId`) and a copy of its
// title (initials) in `rowsText` but not the terms (a view): the id among
// the books whose title (initials) contains `word`, found before the rows.
// `commonFrom` > 0: the rows are read in the book id's order and the first
// are wanted first (a list's first page); a title word common by that
// measure (as the planner estimates it on `db`) is then tested on each
// row's own `rowsText`.
QString bookIdWithTextContaining(const QString& bookId, const QString& rowsText, BookText column, const QString& word,
                                 QVariantList* params, int commonFrom = 0, QSqlDatabase db = db::main());

}  // namespace zandor
