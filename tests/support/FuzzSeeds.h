#pragma once

#include <QByteArrayView>

namespace kvel::test {

// The inputs tests build are good seeds for the fuzz targets that take the same bytes: with
// KVEL_FUZZ_SEEDS naming a folder, each input is kept there as <target>/<hash>, for
// scripts/grow-corpora.sh to merge into fuzz/corpus. Without it, nothing happens.
void keepFuzzSeed(const char* target, QByteArrayView bytes);
// KVEL_FUZZ_SEEDS names a folder: an input built piece by piece is worth gathering.
bool keepingFuzzSeeds();

}  // namespace kvel::test
