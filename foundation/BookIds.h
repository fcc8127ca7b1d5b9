#pragma once
// Book ids drawn in blocks, for imports that add many books at once.
#include <QSqlDatabase>
#include <optional>

// A site's book-id band: ids lie above its start N and below N + this.
inline constexpr long long kBookIdBandWidth = 9999999;

// Draws `count` consecutive book ids at once and returns the first, in a
// short transaction of its own (on a connection of its own when `db` is
// inside a transaction), so a long import that uses them holds no lock on
// the counter and clerks' new books never wait for it. nullopt when the
// statement failed (`failed` set) or the band has no room for them.
std::optional<long long> DrawBookIdBlock(QSqlDatabase db, std::optional<long long> bandStart, long long count,
                                         bool* failed = nullptr);
