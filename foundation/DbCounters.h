#pragma once
// What a path costs in connections, for the tests and benchmarks that hold
// start-up to its count.

namespace zandor::db {

// Connections open() has opened (tries included) since the program started.
long long connectionsOpened();

}  // namespace zandor::db
