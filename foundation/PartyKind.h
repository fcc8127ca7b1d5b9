#pragma once
// Who is on the other side of a bill or a pick: one enum for the bill kinds,
// the party pickers and the settlement windows.

namespace zandor {

// The number is the kind the picker dialog carries in its hidden label; None
// is a bill without a party (stocktaking, transfers).
enum class PartyKind { None = 0, Client = 1, Supplier = 2, Publisher = 3, Member = 4 };

}  // namespace zandor
