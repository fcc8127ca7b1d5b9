#pragma once
// The catalogue lookups live with the bill engine, which enters lines by
// them; master-data code keeps its name for them.
#include "documents/BookLookup.h"

namespace zandor::masterdata {
using documents::BookLookup;
}  // namespace zandor::masterdata
