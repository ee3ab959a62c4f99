// The G.711 tables, built at compile time.
#include "output/g711_tables.h"

namespace g711 {

constexpr Table kUlaw = makeTable<ulawOf>();
constexpr Table kAlaw = makeTable<alawOf>();
const Table ulaw = kUlaw;
const Table alaw = kAlaw;

}  // namespace g711
