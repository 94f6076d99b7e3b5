// The tests compare the program's texts in one language, whatever the locale they run in: the
// language is fixed before main, for the test program and every zolt_umd it starts. Most test
// programs compare the Chinese texts; one that compares English ones is built with
// ZOLT_TEST_LANGUAGE="en". A test of the language choice itself sets its own.
#include <cstdlib>

#ifndef ZOLT_TEST_LANGUAGE
#define ZOLT_TEST_LANGUAGE "zh"
#endif

namespace {

const bool s_bLanguage = ::setenv("ZOLT_LANG", ZOLT_TEST_LANGUAGE, 1) == 0;

}  // namespace
