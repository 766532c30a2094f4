// Runs every table store test under a German locale, as the program runs when
// its user's environment says de_DE: numbers in files must not follow it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") || std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
        std::fprintf(stderr, "the locale de_DE.UTF-8 is not installed (scripts/deps.sh generates it)\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
