#pragma once

namespace kvel {

class FirebirdDatabase;

// The engine keeps an index's selectivity from when it was last measured, and an archive's
// indexes are made on the empty table. With no selectivity known, it answers a chart's query
// (one ID over a time window) through the DT index, reading every parameter's rows of the
// window, not through (ID, DT). Measures every index of VALS that has never been measured,
// in a write transaction of its own; throws DatabaseError.
void measureUnmeasuredIndexes(FirebirdDatabase& database);

}  // namespace kvel
