// Edits write the time into the records they change. On a compressed image that time decides
// whether a folder's block still fits where it was, so the tests here that count an edit's calls,
// cut the power at each of them, or hold a dry run against the real run would depend on the
// second they run in. They all run at one fixed time.
#include <cstdlib>

namespace {

const bool s_bFixedClock = ::setenv("SOURCE_DATE_EPOCH", "1797000000", 1) == 0;

}  // namespace
